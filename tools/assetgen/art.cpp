// The game's pixel art: the player bird, potatoes, pick-up sparkles, the three
// enemies, the wall tiles, digits, the panel and captions, and the title tile.
#include <cstring>

#include "paint.h"

namespace assetgen {

namespace {

using namespace pal;

// ---------------------------------------------------------------- player

struct BirdPose {
    // DrawBird looks at the sign alone: below 0 is raised, and 0 or more is lowered.
    float wing = 0;  // -1 raised, +1 lowered
    float angle = 0;
    float scale = 1;
    bool crossEyes = false;
    bool flash = false;
};

// Pomi, a round yellow bird with a potato sprout on its head, facing right.
void DrawBird(Image& cell, const BirdPose& pose) {
    const float cx = 15.5f, cy = 17.0f;
    auto ramp = [&](Ramp normal) -> Ramp {
        static constexpr std::array<Rgb, 5> flash = {
            {kGold[3], kGold[3], kGold[4], kWhite, kWhite}};
        // A flash replaces whichever ramp is asked for, so the green sprout turns gold and white
        // along with the body. The beak takes kRed directly and keeps its colour.
        return pose.flash ? Ramp(flash) : normal;
    };
    Paint(cell, [&](float px, float py, int x, int y, Rgb& c) {
        float lx = px - cx, ly = py - cy;
        // The pixel is brought into the bird's own frame, so the shapes below keep upright,
        // full-size coordinates. Dividing by the scale shrinks the bird: at 0.92 the 10.5 body
        // radius covers 9.66 pixels.
        Unrotate(lx, ly, pose.angle);
        lx /= pose.scale;
        ly /= pose.scale;
        // Shapes are tested from back to front and each overwrites c, so their order decides what
        // covers what. hit records that at least one of them claimed the pixel.
        bool hit = false;
        // tail feathers, behind the body
        if (EllipseD(lx, ly, -10.5f, -1.5f, 4.5f, 1.8f, -0.45f) <= 1 ||
            EllipseD(lx, ly, -10.0f, 1.5f, 4.0f, 1.6f, -0.1f) <= 1) {
            c = ramp(kGold)[1];
            hit = true;
        }
        // sprout
        if (EllipseD(lx, ly, -2.2f, -11.0f, 1.8f, 3.4f, -0.5f) <= 1 ||
            EllipseD(lx, ly, 1.6f, -11.2f, 1.6f, 3.0f, 0.6f) <= 1) {
            // The level falls from tip to root: ly -14 gives 0.79 and ly -8 gives 0.31.
            c = Shade(ramp(kLeaf), 0.55f - (ly + 11) * 0.08f, x, y);
            hit = true;
        }
        // Kept outside the branch because the wing rim below needs the body test again.
        float d = EllipseD(lx, ly, 0, 0, 10.5f, 9.5f);
        if (d <= 1) {
            float level = SphereLight(lx / 10.5f, ly / 9.5f);
            if (EllipseD(lx, ly, 2.0f, 4.5f, 7.0f, 4.2f) <= 1)
                level = std::max(level, 0.78f);  // belly
            // Shading comes after the belly has raised the level, so the belly stays in the same
            // gold ramp; max never darkens a spot that is already brighter.
            c = Shade(ramp(kGold), level, x, y);
            hit = true;
            if (EllipseD(lx, ly, 2.4f, 3.2f, 2.0f, 1.1f) <= 1) c = pose.flash ? kWhite : kPink;
            // eye
            if (pose.crossEyes) {
                float ex = lx - 4.8f, ey = ly + 3.0f;
                // The two diagonals ey = ex and ey = -ex form the cross, cut off 2.6 pixels from
                // its centre on both axes.
                if (std::fabs(ex) < 2.6f && std::fabs(ey) < 2.6f &&
                    (std::fabs(ex - ey) < 0.75f || std::fabs(ex + ey) < 0.75f))
                    c = kInk;
            } else if (EllipseD(lx, ly, 4.8f, -3.0f, 2.6f, 3.3f) <= 1) {
                c = kWhite;
                // The pupil goes over the white and the small glint over the pupil, so these tests
                // must stay in this order.
                if (EllipseD(lx, ly, 5.8f, -2.5f, 1.4f, 2.2f) <= 1) c = kInk;
                if (EllipseD(lx, ly, 5.2f, -3.6f, 0.6f, 0.6f) <= 1) c = kWhite;
            }
        }
        // beak
        if (InTriangle(lx, ly, 8.5f, -1.8f, 15.0f, 0.6f, 8.5f, 3.0f)) {
            c = ly < 0.6f ? kRed[3] : kRed[2];
            hit = true;
        }
        // wing, with its own ink rim over the body
        float wx = pose.wing < 0 ? -6.5f : -6.0f, wy = pose.wing < 0 ? -7.5f : 4.0f;
        // The tilt belongs with the position chosen above: a raised wing sits above the body
        // centre, a lowered one below it.
        float wa = pose.wing < 0 ? 0.98f : -0.6f;
        float wd = EllipseD(lx, ly, wx, wy, 7.0f, 3.1f, wa);
        if (wd <= 1.0f) {
            float wlx = lx - wx, wly = ly - wy;
            // A second turn, into the wing's own axes, so that the split between light and darker
            // feathers follows the wing and not the body.
            Unrotate(wlx, wly, wa);
            c = wly < 0.6f ? ramp(kGold)[4] : ramp(kGold)[3];
            if (pose.flash) c = kWhite;
            hit = true;
        } else if (wd <= 1.28f && (d <= 1 || hit)) {
            // The band from 1 to 1.28 is inked just where something is already painted. Beyond the
            // silhouette the pixel stays empty and is left to Outline.
            c = kInk;
            hit = true;
        }
        return hit;
    });
    Outline(cell, kInk);
}

// A burst of fire that turns into puffs of smoke; s runs 0..1 over the last seven death cells.
void DrawBurst(Image& cell, float s) {
    const float cx = 16, cy = 16;
    Paint(cell, [&](float px, float py, int x, int y, Rgb& c) {
        float dx = px - cx, dy = py - cy;
        float r = std::sqrt(dx * dx + dy * dy);
        float a = std::atan2(dy, dx);
        bool hit = false;
        // fireball: grows, then hollows out
        if (s < 0.55f) {
            // The product of two sines makes the rim ragged, scaling the radius by 0.64 to 1.08.
            // The base radius grows from 5 at s = 0 to 14 at s = 0.5.
            float R =
                (5.0f + 18.0f * s) * (0.86f + 0.22f * std::sin(a * 5 + 1.3f) * std::sin(a * 3));
            // Up to s = 0.3 the hole is -1, which no radius falls below, so the ball is solid. At
            // s = 0.5 the hole is 8 and only a ring is left.
            float hole = s > 0.3f ? (s - 0.3f) * 40.0f : -1;
            if (r <= R && r >= hole) {
                float t = r / R;
                c = t < 0.4f ? kWhite : t < 0.65f ? kGold[3] : t < 0.85f ? kRed[3] : kRed[2];
                hit = true;
            }
        }
        // smoke puffs drifting outwards and thinning out
        if (s >= 0.3f) {
            // u restarts the clock at 0 for the smoke. Between s 0.3 and 0.55 fire and smoke
            // overlap, and the smoke wins because it is painted later.
            float u = (s - 0.3f) / 0.7f;
            for (int k = 0; k < 6; ++k) {
                float ang = float(k) * kPi / 3 + 0.4f;
                // The six puffs move from 7 to 14 pixels out and rise by up to 3, while their
                // radius shrinks from 4.8 to 2.4.
                float pxk = cx + std::cos(ang) * (7 + 7 * u),
                      pyk = cy + std::sin(ang) * (7 + 7 * u) - 3 * u;
                float pr = 4.8f - 2.4f * u;
                float d = std::hypot(px - pxk, py - pyk);
                // The threshold drops from 1.15 to 0.15 as u goes from 0 to 1, so fewer pixels
                // pass and the puffs break up into dots.
                if (d <= pr && Hash01(x, y, 7) < 1.15f - u) {
                    c = d < pr * 0.5f ? kSteel[4] : d < pr * 0.8f ? kSteel[3] : kSteel[2];
                    hit = true;
                }
            }
        }
        // loose feathers
        if (s > 0.1f) {
            for (int k = 0; k < 4; ++k) {
                float ang = float(k) * kPi / 2 + 0.8f;
                // The distance grows steadily with s, but the drop grows with its square, so the
                // feathers fly out first and then sink.
                float fx = cx + std::cos(ang) * (4 + 13 * s),
                      fy = cy + std::sin(ang) * (4 + 13 * s) + 6 * s * s;
                if (std::fabs(px - fx) < 1.5f && std::fabs(py - fy) < 1.0f) {
                    c = kGold[2];
                    hit = true;
                }
            }
        }
        return hit;
    });
    // The last two cells, s 0.83 and 1, get no ink rim, so the thin smoke stays loose.
    if (s < 0.7f) Outline(cell, kInk);
}

// Row 0 holds the two wing positions and row 1 the ten death cells. Each is drawn on its own 32 x
// 32 canvas first, so no shape or outline can spill into a neighbour.
Image MakePlayer() {
    // 11 columns: the death animation draws cell 10 of the second row in its
    // last frame, so that cell exists and is empty.
    Image sheet(32 * 11, 64);
    for (int f = 0; f < 2; ++f) {
        Image cell(32, 32);
        DrawBird(cell, {.wing = f == 0 ? -1.0f : 1.0f});
        sheet.Blit(cell, 0, 0, 32, 32, 32 * f, 0, false);
    }
    // Three bird poses, flashing in cells 0 and 2, lead into the burst. Cells 3 to 9 give
    // DrawBurst s = 0, 1/6 and so on up to 1.
    for (int f = 0; f < 10; ++f) {
        Image cell(32, 32);
        if (f == 0)
            DrawBird(cell, {.wing = -1, .crossEyes = true, .flash = true});
        else if (f == 1)
            DrawBird(cell, {.wing = 1, .angle = 0.45f, .crossEyes = true});
        else if (f == 2)
            DrawBird(cell,
                     {.wing = -1, .angle = 1.1f, .scale = 0.92f, .crossEyes = true, .flash = true});
        else
            DrawBurst(cell, float(f - 3) / 6.0f);
        sheet.Blit(cell, 0, 0, 32, 32, 32 * f, 32, false);
    }
    return sheet;
}

// ---------------------------------------------------------------- potato and sparkle

// A sweet potato lying at a slant, with streaks and a shine.
void DrawPotato(Image& cell) {
    const float angle = -0.42f;
    Paint(cell, [&](float px, float py, int x, int y, Rgb& c) {
        float lx = px - 16.0f, ly = py - 16.5f;
        Unrotate(lx, ly, angle);
        float u = lx / 13.0f;
        // Half the thickness at this point along the potato: 7.6 in the middle, about 4.1 at the
        // left end and 4.8 at the right, before the ellipse test below closes the tips.
        float halfH = 7.6f * (1.0f - 0.42f * u * u) * (1.0f + 0.08f * u);
        float v = ly / halfH;
        // thin roots at both tips
        if ((std::fabs(ly + 0.2f * (lx + 13)) < 0.55f && lx < -11.5f && lx > -15.5f) ||
            (std::fabs(ly - 0.25f * (lx - 12)) < 0.55f && lx > 11.5f && lx < 15.2f)) {
            // Roots are decided before the body test, because they reach past u = -1 and 1, where
            // that test rejects the pixel.
            c = kImo[1];
            return true;
        }
        // The test on u comes first for a reason: halfH passes through zero near |u| = 1.54, where
        // v may be infinite or not a number.
        if (std::fabs(u) > 1 || u * u + v * v > 1) return false;
        float level = SphereLight(u * 0.9f, v);
        // streaks across the skin
        for (float sc : {-0.52f, 0.05f, 0.5f})
            if (std::fabs(u - sc - 0.08f * v) < 0.045f && v > -0.55f && v < 0.35f) level -= 0.3f;
        // A streak has already taken 0.3 off the level, so it shows as a darker step of the skin's
        // own ramp. The two shine spots are then painted on top.
        c = Shade(kImo, level, x, y);
        if (EllipseD(lx, ly, -3.5f, -3.6f, 3.4f, 1.1f) <= 1) c = kImo[4];
        if (EllipseD(lx, ly, -7.8f, -2.6f, 0.9f, 0.8f) <= 1) c = kWhite;
        return true;
    });
    Outline(cell, kInk);
}

// Four-pointed star: |dx|^0.5 + |dy|^0.5 <= size^0.5.
bool InStar(float dx, float dy, float size) {
    // Size 0 means no star, as for the centre in the last sparkle frame. Without this a pixel
    // exactly on the centre would still pass.
    if (size <= 0) return false;
    // The roots pull the sides inwards: with size 9 a point reaches 9 pixels along an axis, but
    // only 2.25 on each axis along the diagonal.
    return std::sqrt(std::fabs(dx)) + std::sqrt(std::fabs(dy)) <= std::sqrt(size);
}

// f picks one entry from each table and must be 0 to 4. The middle star swells, shrinks and
// vanishes while a ring of eight small stars widens from 4 to 14 pixels.
void DrawSparkle(Image& cell, int f) {
    static constexpr float kCentre[5] = {9, 11, 7, 3, 0};
    static constexpr float kRadius[5] = {4, 8, 11, 13, 14};
    static constexpr float kSize[5] = {2.5f, 4, 4, 3, 2};
    Paint(cell, [&](float px, float py, int, int, Rgb& c) {
        float dx = px - 16, dy = py - 16;
        // The middle star is tested first and returns, so it covers ring stars that overlap it in
        // the early frames.
        if (InStar(dx, dy, kCentre[f])) {
            c = std::fabs(dx) + std::fabs(dy) < kCentre[f] * 0.35f ? kWhite : kGold[3];
            return true;
        }
        for (int k = 0; k < 8; ++k) {
            // Each frame turns the ring by another 0.12 radians, so the small stars swirl as they
            // move out.
            float a = float(k) * kPi / 4 + float(f) * 0.12f;
            float sx = 16 + std::cos(a) * kRadius[f], sy = 16 + std::sin(a) * kRadius[f];
            // Odd stars are three quarters the size of even ones and stay a darker gold, which
            // makes the ring alternate.
            float size = kSize[f] * (k % 2 ? 0.75f : 1.0f);
            if (InStar(px - sx, py - sy, size)) {
                c = (k % 2) ? kGold[2] : (f < 3 ? kWhite : kGold[3]);
                return true;
            }
        }
        return false;
    });
    Outline(cell, kGold[0]);
}

// ---------------------------------------------------------------- enemies

// Togemaru: a big spiked ball with an angry face.
Image MakeEnemy0() {
    Image img(64, 64);
    const float cx = 32, cy = 32;
    Paint(img, [&](float px, float py, int x, int y, Rgb& c) {
        float dx = px - cx, dy = py - cy;
        float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
        // spikes
        for (int k = 0; k < 8; ++k) {
            // The extra eighth of pi places the spikes between the main axes, so none points
            // straight up, down or sideways.
            float sa = float(k) * kPi / 4 + kPi / 8;
            float da = std::remainder(a - sa, 2 * kPi);
            // The pixel in the spike's frame: along runs towards the tip, across to the side. The
            // half width allowed below is 6.5 at along 14.5 and 0 at 30.5, inside the 32 pixels
            // from centre to edge.
            float across = r * std::sin(da), along = r * std::cos(da);
            if (along > 14 && along < 30.5f && std::fabs(across) < 6.5f * (30.5f - along) / 16.0f) {
                // The product is the horizontal part of the sideways offset, so the flank towards
                // the left gets the lighter steel whichever way the spike points.
                c = across * std::cos(sa + kPi / 2) + 0 < 0 ? kSteel[3] : kSteel[2];
                if (along > 27) c = kSteel[4];
                // Returning here lets the spike roots, from 14 pixels out, lie over the edge of
                // the ball, whose radius is 19.5.
                return true;
            }
        }
        if (r > 19.5f) return false;
        c = Shade(kRed, SphereLight(dx / 19.5f, dy / 19.5f), x, y);
        // eyes and brows
        for (int side : {-1, 1}) {
            float ex = cx + float(side) * 7.0f;
            float ed = EllipseD(px, py, ex, 30.5f, 4.2f, 5.0f);
            if (ed <= 1) {
                c = kWhite;
                // Subtracting side moves each pupil one pixel towards the middle of the face.
                if (EllipseD(px, py, ex - float(side) * 1.0f, 32.0f, 2.0f, 2.6f) <= 1) c = kInk;
            }
            // Each brow runs from its outer end at y 22 down to 26.5 near the middle, which gives
            // the frown.
            if (SegmentDistance(px, py, cx + float(side) * 13.0f, 22.0f, cx + float(side) * 3.0f,
                                26.5f) < 1.6f)
                c = kInk;
        }
        // a grinning mouth with teeth
        if (EllipseD(px, py, cx, 41.5f, 8.0f, 3.8f) <= 1) {
            c = kInk;
            // A zigzag from 0 to 2 that repeats every 4 pixels. The added 40 keeps the fmod
            // argument positive left of the centre, where a negative remainder would spoil the
            // pattern.
            float tooth = std::fabs(std::fmod(px - cx + 40.0f, 4.0f) - 2.0f);
            if (py < 40.5f + tooth * 0.9f && py > 38.0f) c = kWhite;
        }
        if (EllipseD(px, py, 23.0f, 20.0f, 3.2f, 2.0f, -0.6f) <= 1) c = kRed[4];
        return true;
    });
    Outline(img, kInk);
    return img;
}

// Longbolt: a rocket train 836 pixels long, nose to the left where it flies.
Image MakeEnemy1() {
    Image img(836, 32);
    const float cy = 16.0f;
    Paint(img, [&](float px, float py, int x, int y, Rgb& c) {
        // Half the height of the hull in this column. The nose curve reaches 1.5 + 11.5 = 13 at x
        // 52, exactly the body's value, so there is no step at the joint.
        float half;
        if (px < 52)
            half = 1.5f + 11.5f * std::pow(px / 52.0f, 0.55f);
        else if (px < 800)
            half = 13.0f;
        else
            half = 0;
        float dy = py - cy;
        // tail fins and exhaust
        if (px >= 784 && px < 816) {
            // The fins sweep outwards: they span 6.5 to 13 from the axis at x 784 and 12.5 to 15.5
            // at x 816. They are tested before the flame and the hull, which share some of these
            // columns.
            float t = (px - 784) / 32.0f;
            if (std::fabs(dy) < 13.0f + 2.5f * t && std::fabs(dy) > 6.5f + 6.0f * t) {
                c = Shade(kRed, 0.7f - (dy > 0 ? 0.35f : 0.0f), x, y);
                return true;
            }
        }
        if (px >= 800 && px < 834) {
            float t = (px - 800) / 34.0f;
            // The flame tapers from 8 to nothing at x 834, with a ripple along its edge. The last
            // two columns stay empty.
            float fh = 8.0f * (1.0f - t) * (0.85f + 0.15f * std::sin(px * 0.9f));
            if (std::fabs(dy) < fh) {
                // Passing the test above means fh is greater than zero, so this division is valid.
                float k = std::fabs(dy) / fh;
                c = (k < 0.45f && t < 0.6f) ? kWhite : k < 0.75f ? kGold[3] : kRed[3];
                return true;
            }
            return false;
        }
        if (std::fabs(dy) >= half) return false;
        float v = dy / half;
        // Lit from above: v -0.5, 0 and 0.5 give about 0.75, 0.55 and 0.30. The fourth power
        // matters mainly near the rims and darkens both.
        float level = 0.55f - 0.45f * v - 0.35f * v * v * v * v;
        if (px < 52) {  // red nose with an eye
            c = Shade(kRed, level, x, y);
            if (EllipseD(px, py, 30.0f, 13.0f, 4.6f, 4.6f) <= 1) {
                c = kWhite;
                if (EllipseD(px, py, 28.2f, 13.8f, 2.2f, 2.6f) <= 1) c = kInk;
            }
            if (SegmentDistance(px, py, 24.0f, 6.0f, 36.0f, 8.5f) < 1.2f) c = kInk;
            // An ink seam closes the nose where the steel body starts.
            if (px > 49.5f) c = kInk;
            return true;
        }
        c = Shade(kSteel, level, x, y);
        // The body repeats in 64-pixel segments counted from x 52, each opening with a dark seam
        // and carrying rivets near both ends.
        int seg = int(px - 52) % 64;
        if (seg == 0) c = kSteel[0];
        if ((seg == 4 || seg == 60) && (y == 7 || y == 24)) c = kSteel[4];
        // hazard band every 256 pixels
        if (int(px - 52) % 256 >= 120 && int(px - 52) % 256 < 136 && std::fabs(dy) < 11.5f)
            c = (int(px + py) / 4) % 2 ? kGold[2] : kInk;
        // portholes
        float wx = 52.0f + float(int(px - 52) / 64) * 64 + 32;
        // One window in the middle of each segment: px 200 lies in the segment starting at 180, so
        // its window is centred on 212. Distances from 0.72 to 1 form the ink frame.
        float wd = EllipseD(px, py, wx, 15.0f, 4.2f, 4.2f);
        if (int(px - 52) % 256 < 110 || int(px - 52) % 256 > 150) {
            if (wd <= 1)
                c = wd < 0.72f
                        ? (EllipseD(px, py, wx - 1.2f, 13.8f, 1.2f, 1.2f) <= 1 ? kWhite : kSky[3])
                        : kInk;
        }
        return true;
    });
    Outline(img, kInk);
    return img;
}

// Kururin: a spinning four-pointed star; 20 cells turn it a quarter, which
// looks the same as where it started, so the loop has no jump.
Image MakeEnemy2() {
    Image img(32 * 20, 32);
    for (int f = 0; f < 20; ++f) {
        Image cell(32, 32);
        // The last cell stops at 19/20 of the quarter turn, 85.5 degrees. A full quarter would
        // repeat cell 0 and make the loop pause.
        float rot = kPi / 2 * float(f) / 20.0f;
        // One full cosine over the 20 cells: 1 at cell 0, 0 at cell 10 and rising again, so the
        // glowing core also loops without a jump.
        float pulse = 0.5f + 0.5f * std::cos(2 * kPi * float(f) / 20.0f);
        Paint(cell, [&](float px, float py, int x, int y, Rgb& c) {
            float dx = px - 16, dy = py - 16;
            float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            // Doubling the angle and dropping the sign gives four peaks a quarter turn apart, and
            // the fourth power narrows them into points. The radius runs from 8.5 between points
            // to 15 at a tip.
            float spike = std::pow(std::fabs(std::cos(2 * (a - rot))), 4.0f);
            float rs = 8.5f + 6.5f * spike;
            if (r > rs) return false;
            // Brightest at the centre, with a bonus towards the upper left that stays put while
            // the star turns.
            float level = 0.25f + 0.6f * (1 - r / rs) + 0.25f * (-dx - dy) / 22.0f;
            c = Shade(kLeaf, level + 0.1f, x, y);
            if (r < 4.0f + 1.0f * pulse) c = kLeaf[4];
            // face, upright while the body turns
            for (int side : {-1, 1}) {
                float ex = 16.0f + float(side) * 3.2f;
                if (EllipseD(px, py, ex, 15.0f, 1.9f, 2.5f) <= 1) {
                    c = kWhite;
                    // Both pupils shift the same way, so the face looks left.
                    if (EllipseD(px, py, ex - 0.6f, 15.8f, 1.0f, 1.5f) <= 1) c = kInk;
                }
                if (SegmentDistance(px, py, 16.0f + float(side) * 6.0f, 11.0f,
                                    16.0f + float(side) * 1.5f, 12.6f) < 0.8f)
                    c = kInk;
            }
            return true;
        });
        Outline(cell, kInk);
        img.Blit(cell, 0, 0, 32, 32, 32 * f, 0, false);
    }
    return img;
}

// ---------------------------------------------------------------- walls

Image MakeWall() {
    Image img(32, 96);
    // One full sine turn per tile width. Every sine below that runs across the tile uses a whole
    // multiple of it, so the left and right edges meet.
    const float tau = 2 * kPi / 32.0f;
    // Row 0: rock ceiling with a ragged lower edge, a darker rim and two hanging vines.
    Paint(
        img,
        [&](float px, float py, int x, int y, Rgb& c) {
            float edge = 22.0f + 3.0f * std::sin(tau * px) + 2.0f * std::sin(tau * 2 * px + 1.3f) +
                         1.5f * std::sin(tau * 3 * px + 0.4f);
            // vines: one pixel wide, a leaf pair every few pixels
            for (float vx : {6.5f, 21.5f}) {
                // The two vines hang to different rows and start one pixel above the rock's edge,
                // so no gap opens where they join it.
                float end = vx < 10 ? 30.0f : 27.0f;
                float sway = vx + 0.8f * std::sin(py * 0.5f);
                if (py > edge - 1 && py < end) {
                    if (std::fabs(px - sway) < 0.6f) {
                        c = kLeaf[1];
                        return true;
                    }
                    // The stem has already returned, so this adds the leaf pixels beside it on
                    // every fourth row.
                    if (int(py) % 4 == 1 && std::fabs(px - sway) < 1.6f) {
                        c = kLeaf[3];
                        return true;
                    }
                }
            }
            if (py > edge) return false;
            // Both noise layers span exactly one tile: 32 / 8 = 4 cells and 32 / 4 = 8 cells.
            // Change a divisor and its period together, or the sides no longer match.
            float n = 0.6f * PeriodicNoise(px / 8, py / 8, 4, 11) +
                      0.4f * PeriodicNoise(px / 4, py / 4, 8, 12);
            float level =
                0.2f + 0.7f * n - (py < 5 ? 0.15f : 0.0f) - (edge - py < 2.5f ? 0.3f : 0.0f);
            c = Shade(kRock, level, x, y);
            // A narrow slice of the noise around 0.5 traces thin, dark cracks through the rock.
            if (std::fabs(n - 0.5f) < 0.018f) c = kRock[0];
            return true;
        },
        0, 0, 32, 32);
    // Row 1: grass over soil.
    Paint(
        img,
        [&](float px, float py, int x, int y, Rgb& c) {
            // The callback gets whole-image coordinates, so the row's offset is removed to work
            // from the tile's top.
            float ly = py - 32;
            float top = 8.0f + 1.5f * std::sin(tau * 2 * px + 0.7f) + 1.0f * std::sin(tau * 3 * px);
            // A triangle wave 4 pixels wide: px 2 adds 3 pixels of blade and px 0 adds none. Eight
            // blades fit in 32 pixels, so the sides still meet.
            float blade =
                3.0f * std::max(0.0f, 1.0f - std::fabs(std::fmod(px, 4.0f) - 2.0f) / 2.0f);
            if (ly < top - blade) return false;
            if (ly < top + 5) {
                // Shading starts at the blade's tip and loses 0.09 per pixel downwards, so tall
                // and short blades are equally bright at the top.
                c = Shade(kLeaf, 0.95f - (ly - (top - blade)) * 0.09f, x, y);
                return true;
            }
            if (ly < top + 6) {
                c = kLeaf[0];
                return true;
            }
            float n = PeriodicNoise(px / 4, ly / 4, 8, 21);
            c = Shade(kSoil, 0.25f + 0.7f * n - (ly > 28 ? 0.2f : 0.0f), x, y);
            if (Hash01(x, y, 23) > 0.965f) c = kRock[3];
            return true;
        },
        0, 32, 32, 32);
    // Row 2: night sky, a quiet pattern that repeats both ways.
    Paint(
        img,
        [&](float px, float py, int x, int y, Rgb& c) {
            float ly = py - 64;
            int ix = x, iy = y - 64;
            // soft diagonal waves of a darker shade, dithered half and half
            float wave = std::fmod(ly + 3.0f * std::sin(2 * kPi * px / 32) + 32.0f, 32.0f);
            // wave is the row within a 32-pixel period, bent by a sine. Rows 0 to 3 of it are
            // dithered and row 4 is solid; everything else keeps this base shade.
            c = kSky[1];
            if (wave < 4.0f && (ix + iy) % 2 == 0) c = kSky[0];
            if (wave >= 4.0f && wave < 5.0f) c = kSky[0];
            // A five-pixel star with a bright centre; two single dots follow further down.
            if (ix == 6 && iy == 8) c = kSky[4];
            if ((std::abs(ix - 6) == 1 && iy == 8) || (ix == 6 && std::abs(iy - 8) == 1))
                c = kSky[3];
            if ((ix == 23 && iy == 22) || (ix == 15 && iy == 29)) c = kSky[3];
            return true;
        },
        0, 64, 32, 32);
    // Outlines per row, each wrapping sideways so the seams match.
    for (int row = 0; row < 2; ++row) {
        // Each row is outlined on a copy of its own, so ink cannot run into the row above or
        // below. The sky row fills its tile completely and is left out.
        Image tile(32, 32);
        tile.Blit(img, 0, 32 * row, 32, 32, 0, 0, false);
        Outline(tile, kInk, true, false);
        img.Blit(tile, 0, 0, 32, 32, 0, 32 * row, false);
    }
    return img;
}

// ---------------------------------------------------------------- text art

Rgb Warm(int row, int height) {
    // For letters 12 rows high, rows 0 to 3 are the lightest gold, 4 to 6 and 7 to 9 darker, and
    // 10 and 11 red.
    float t = float(row) / float(height);
    return t < 0.3f ? kGold[4] : t < 0.55f ? kGold[3] : t < 0.8f ? kGold[2] : kRed[3];
}

// Text with an ink outline, drawn inside a rectangle it cannot leave.
void DrawLabel(Image& dst, int rx, int ry, int rw, int rh, int tx, int ty, const char* text,
               int scale, bool warm) {
    // tx and ty count from this box, not from dst. The box keeps the outline off neighbouring art,
    // and the keyed copy leaves the background visible around the letters.
    Image box(rw, rh);
    DrawText(box, tx, ty, text, scale, scale, [&](int row) {
        return warm ? Warm(row, 6 * scale) : (row < 3 * scale ? kWhite : kSky[4]);
    });
    Outline(box, kInk);
    dst.Blit(box, 0, 0, rw, rh, rx, ry, true);
}

Image MakeDigits() {
    Image img(160, 16);
    for (int d = 0; d < 10; ++d) {
        // Cell d holds digit d, which DrawNumber relies on when it turns a digit into a source
        // column.
        char text[2] = {char('0' + d), 0};
        DrawLabel(img, 16 * d, 0, 16, 16, 3, 2, text, 2, true);
    }
    return img;
}

Image MakeCommon() {
    // The parts sit at fixed rectangles, and the previews below copy them by the same numbers.
    // Moving or resizing one means changing those copies too.
    Image img(288, 120);
    // Panel: a dark rounded plate behind the three labels; the numbers are
    // drawn beside it from x 84, on the rows 0, 17 and 34.
    Paint(
        img,
        [&](float, float, int x, int y, Rgb& c) {
            // Returning false leaves the key colour, so the corner pixels drop out in a keyed
            // copy.
            if ((x == 0 || x == 81) && (y == 0 || y == 50)) return false;  // rounded corners
            c = (x == 0 || x == 81 || y == 0 || y == 50) ? kInk : (y == 1 ? kSky[2] : kSky[0]);
            return true;
        },
        0, 0, 82, 51);
    const char* labels[3] = {"SCORE", "LEVEL", "BEST"};
    // The step of 17 rows matches the spacing of the numbers, so each label lines up with its
    // value.
    for (int i = 0; i < 3; ++i) DrawLabel(img, 1, 1 + 17 * i, 80, 16, 3, 1, labels[i], 2, false);

    // GAME OVER: 212 x 24 letters in 237 x 27.
    DrawLabel(img, 0, 55, 237, 27, (237 - TextWidth("GAME OVER", 4)) / 2, 1, "GAME OVER", 4, true);
    // New best: 12 rows high leaves no room for an outline above and below.
    DrawLabel(img, 0, 85, 200, 12, (200 - TextWidth("NEW BEST SCORE!", 2)) / 2, 0,
              "NEW BEST SCORE!", 2, true);
    // The prompt sits on a dark bar of its own so it reads over any part of the title picture.
    Paint(
        img,
        [&](float, float, int x, int y, Rgb& c) {
            int ly = y - 100;
            if ((x == 0 || x == 284) && (ly == 0 || ly == 13)) return false;
            c = (x == 0 || x == 284 || ly == 0 || ly == 13) ? kInk : (ly == 1 ? kSky[2] : kSky[0]);
            return true;
        },
        0, 100, 285, 14);
    // Drawn straight onto the bar with no outline: the 12 rows of letters fill 101 to 112, just
    // inside the bar's ink border at 100 and 113.
    DrawText(img, (285 - TextWidth("PRESS SPACE TO START", 2)) / 2, 101, "PRESS SPACE TO START", 2,
             2, [](int row) { return row < 6 ? kWhite : kSky[4]; });
    return img;
}

// ---------------------------------------------------------------- title

// 200 x 200 wallpaper: everything is drawn modulo the tile so it repeats
// without seams as it scrolls.
Image MakeTitle() {
    Image img(200, 200);
    Paint(img, [&](float, float, int x, int y, Rgb& c) {
        // Diagonal stripes with a period of 40. Since 200 is a multiple of 40, they continue
        // across both edges of the tile.
        int s = (x + y) % 40;
        c = s < 20 ? kTitleBg[0] : kTitleBg[1];
        // Dots sit at the centres of 20-pixel squares, and the last test keeps every other one
        // like a chessboard. Ten squares a side is even, so the pattern also wraps.
        if ((x % 20 == 10) && (y % 20 == 10) && ((x + y) / 20) % 2 == 0) c = kTitleBg[2];
        return true;
    });
    // Pastes art over the wallpaper, skipping key pixels. The double modulo wraps both ways, since
    // % keeps a minus sign in C++: -5 becomes 195.
    auto stamp = [&](const Image& art, int ox, int oy) {
        for (int y = 0; y < art.h; ++y)
            for (int x = 0; x < art.w; ++x) {
                Rgb c = art.Get(x, y);
                if (!(c == kKey))
                    img.Set(((ox + x) % 200 + 200) % 200, ((oy + y) % 200 + 200) % 200, c);
            }
    };
    Image potato(32, 32);
    DrawPotato(potato);
    Image bird(32, 32);
    DrawBird(bird, {.wing = -1});
    Image spark(32, 32);
    DrawSparkle(spark, 1);
    stamp(Scale(potato, 2), 6, 2);
    stamp(Scale(bird, 2), 128, 128);
    stamp(spark, 150, 22);
    stamp(spark, 30, 150);

    Image text(200, 40);
    const char* title = "POMIKAN";
    int tw = TextWidth(title, 4);
    // shadow, then the letters
    DrawText(text, (200 - tw) / 2 + 3, 9, title, 4, 4, [](int) { return kTitleBg[2]; });
    // The letters get their own canvas so that the ink follows them and not the shadow, which lies
    // 3 pixels right and down. The keyed copy then puts them over it.
    Image letters(200, 40);
    DrawText(letters, (200 - tw) / 2, 6, title, 4, 4, [](int row) {
        return row < 4 ? kImo[4] : row < 14 ? kImo[3] : kImo[2];
    });
    Outline(letters, kInk);
    text.Blit(letters, 0, 0, 200, 40, 0, 0, true);
    stamp(text, 0, 78);
    return img;
}

}  // namespace

ArtSet MakeArt() {
    ArtSet art;
    art.common = MakeCommon();
    art.title = MakeTitle();
    art.player = MakePlayer();
    art.potato = Image(32, 32);
    DrawPotato(art.potato);
    art.potatoGet = Image(160, 32);
    // Five cells, one for each entry in DrawSparkle's tables.
    for (int f = 0; f < 5; ++f) {
        Image cell(32, 32);
        DrawSparkle(cell, f);
        art.potatoGet.Blit(cell, 0, 0, 32, 32, 32 * f, 0, false);
    }
    art.digits = MakeDigits();
    art.wall = MakeWall();
    art.enemy0 = MakeEnemy0();
    art.enemy1 = MakeEnemy1();
    art.enemy2 = MakeEnemy2();
    return art;
}

// ---------------------------------------------------------------- previews

namespace {

void DrawNumber(Image& screen, const ArtSet& art, int value, int y) {
    // n ends up as the number of digits less one, so 0 to 9 give 0 and a single digit is drawn.
    // value must not be negative.
    int n = 0;
    for (int v = value; v >= 10; v /= 10) ++n;
    // Digits are drawn from the last to the first, so this is the last one's place. For 1234, n is
    // 3: the 4 goes to x 572 and the 1 to 524, which keeps numbers aligned on the left.
    int x = 524 + 16 * n;
    for (int i = 0; i <= n; ++i) {
        screen.Blit(art.digits, 16 * (value % 10), 0, 16, 16, x, y, true);
        x -= 16;
        value /= 10;
    }
}

Image PlayFrame(const ArtSet& art, bool over) {
    Image s(640, 480, kInk);
    for (int i = 0; i < 17; ++i) {
        // Passes 0 to 14 fill the screen with sky. The last two lay the ceiling at y 0 and the
        // grass at 448 over it, so the sky shows through their key pixels.
        int row = i < 15 ? 2 : i - 15;
        int y = i < 15 ? 32 * i : (i == 15 ? 0 : 448);
        // From x -13, 21 tiles reach 659; 20 would stop at 627 and leave a gap at the right.
        for (int c = 0; c < 21; ++c) s.Blit(art.wall, 0, 32 * row, 32, 32, -13 + 32 * c, y, true);
    }
    if (over)
        s.Blit(art.player, 32 * 5, 32, 32, 32, 64, 210, true);
    else
        s.Blit(art.player, 0, 0, 32, 32, 64, 210, true);
    s.Blit(art.potatoGet, 64, 0, 32, 32, 150, 150, true);
    for (auto [x, y] : {std::pair{230, 120}, {300, 260}, {470, 60}, {560, 330}, {120, 390}})
        s.Blit(art.potato, 0, 0, 32, 32, x, y, true);
    s.Blit(art.enemy0, 0, 0, 64, 64, 380, 140, true);
    // Only the first 390 of the 836 columns fall on the screen.
    s.Blit(art.enemy1, 0, 0, 836, 32, 250, 352, true);
    s.Blit(art.enemy2, 32 * 3, 0, 32, 32, 520, 90, true);
    s.Blit(art.enemy2, 32 * 11, 0, 32, 32, 590, 240, true);
    if (over) {
        s.Blit(art.common, 0, 55, 237, 27, 201, 226, true);
        s.Blit(art.common, 0, 85, 200, 12, 440, 384, true);
    }
    // The numbers below start at y 397, 414 and 431, the panel's top plus 0, 17 and 34.
    s.Blit(art.common, 0, 0, 82, 51, 440, 397, true);
    DrawNumber(s, art, over ? 1234 : 987, 397);
    DrawNumber(s, art, 3, 414);
    DrawNumber(s, art, 1234, 431);
    return s;
}

}  // namespace

std::vector<Preview> MakePreviews(const ArtSet& art, const Image& titleDecoded) {
    std::vector<Preview> out;
    Image title(640, 480, kInk);
    // The rows start at -121, so three would end at 479, one short of the screen height; the
    // fourth fills the last line.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            title.Blit(titleDecoded, 0, 0, 200, 200, 200 * i - 73, 200 * j - 121, true);
    title.Blit(art.common, 0, 100, 285, 14, 177, 333, true);
    out.push_back({"preview_title.png", title});
    out.push_back({"preview_play.png", PlayFrame(art, false)});
    out.push_back({"preview_over.png", PlayFrame(art, true)});

    // Every sheet at 3x on grey, the key shown as grey.
    const Rgb grey{128, 128, 128};
    // enemy1 is missing here because at 3x it would be 2508 pixels wide; it is added at its own
    // size along the bottom.
    const Image* sheets[] = {&art.player, &art.potato, &art.potatoGet, &art.enemy0,
                             &art.enemy2, &art.wall,   &art.digits,    &art.common};
    Image board(1100, 900, grey);
    int x = 4, y = 4, rowH = 0;
    for (const Image* sh : sheets) {
        Image big = Scale(*sh, 3);
        // Sheets are laid out like words on a line. The player sheet is 1056 wide and moves x to
        // 1068, so the 96-pixel potato wraps to y 4 + 192 + 8 = 204.
        if (x + big.w > board.w) {
            x = 4;
            y += rowH + 8;
            // The height starts again for the new row; otherwise a tall earlier sheet would push
            // later rows too far down.
            rowH = 0;
        }
        board.Blit(big, 0, 0, big.w, big.h, x, y, true);
        x += big.w + 8;
        rowH = std::max(rowH, big.h);
    }
    Image longOne = Scale(art.enemy1, 1);
    board.Blit(longOne, 0, 0, longOne.w, longOne.h, 4, board.h - 40, true);
    out.push_back({"preview_sheets.png", board});

    Image zoom(32 * 6, 32, grey);
    zoom.Blit(art.player, 0, 0, 64, 32, 0, 0, true);
    zoom.Blit(art.potato, 0, 0, 32, 32, 64, 0, true);
    zoom.Blit(art.enemy2, 0, 0, 32, 32, 96, 0, true);
    zoom.Blit(art.player, 32, 32, 32, 32, 128, 0, true);
    zoom.Blit(art.wall, 0, 0, 32, 32, 160, 0, true);
    out.push_back({"preview_zoom.png", Scale(zoom, 6)});

    // Three copies side by side and two sky tiles stacked up make a bad seam easy to spot, with
    // the ceiling above and the grass below.
    Image walls(96, 128, grey);
    for (int i = 0; i < 3; ++i) {
        walls.Blit(art.wall, 0, 0, 32, 32, 32 * i, 0, true);
        walls.Blit(art.wall, 0, 32, 32, 32, 32 * i, 96, true);
        for (int j = 0; j < 2; ++j) walls.Blit(art.wall, 0, 64, 32, 32, 32 * i, 32 + 32 * j, true);
    }
    out.push_back({"preview_walls.png", Scale(walls, 5)});
    out.push_back({"preview_common.png", Scale(art.common, 3)});
    return out;
}

}  // namespace assetgen
