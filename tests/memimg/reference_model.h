// A naive per-pixel model of the blitters, written from the arithmetic
// rules alone: no lookup tables (divisions are done as divisions), no
// templates, one decision after the other for every pixel. It is the
// oracle the differential tests compare the engine's loops against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "memimg/memimg.h"

namespace ref {

// Draw, DrawScaled and DrawTriangle walk the destination pixels inside the clip, work out which
// source pixel each one shows, and pass both raw values to Pixel, whose result WritePx stores.
// They return without drawing when Drawable refuses the pair of images. Draw turns the fast paths
// on and the other two leave them off, but DrawScaled hands an unmirrored rectangle of the
// source's own size to Draw. A blend graph is read at the source position, so it has to cover the
// part of the source being drawn. Besides its arguments, the outcome depends on BlendGraphTable
// and g_cpu.useMmx.
inline uint32_t ReadPx(const MEMIMG* img, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(img->pixels) +
                       static_cast<ptrdiff_t>(y) * img->pitch +
                       static_cast<ptrdiff_t>(x) * img->format->bytesPerPixel;
    // Formats narrower than four bytes fill only part of v, so the rest must start at zero: the
    // value is compared with colour keys and used as an index into the palette and
    // BlendGraphTable.
    uint32_t v = 0;
    memcpy(&v, p, img->format->bytesPerPixel);
    return v;
}
inline void WritePx(MEMIMG* img, int x, int y, uint32_t v) {
    uint8_t* p = static_cast<uint8_t*>(img->pixels) + static_cast<ptrdiff_t>(y) * img->pitch +
                 static_cast<ptrdiff_t>(x) * img->format->bytesPerPixel;
    memcpy(p, &v, img->format->bytesPerPixel);
}

inline int FloorShift(int64_t v, int n) {
    // floor(v / 2^n) for any sign.
    const int64_t d = int64_t{1} << n;
    int64_t q = v / d;
    // C++ division truncates toward zero, so an inexact negative quotient needs one less: -300 /
    // 256 gives -1 with remainder -44, and the floor is -2.
    if (v % d != 0 && v < 0) --q;
    return static_cast<int>(q);
}

// One destination pixel. graphValue < 0: no blend graph. fastPaths: the
// unscaled blitter (half blend and packed saturation exist there; the
// latter when g_cpu.useMmx chooses it).
inline uint32_t Pixel(int kind, const MEMIMG* src, uint32_t raw, uint32_t dpix, int graphValue,
                      bool fastPaths, const BlitParams& st) {
    const int trans = st.transFlag;
    const bool pal = src->paletted != 0;
    // A palette overrides the alpha flag, so a paletted source is only ever tested against its
    // colour key.
    const bool A = src->hasAlpha && !pal;
    uint32_t colour;
    int a = 255;
    if (pal) {
        const uint8_t* pe = static_cast<const uint8_t*>(src->palette);
        colour = 0;
        memcpy(&colour, pe + raw * (kind == KIND_COLOR16 ? 2 : 4), kind == KIND_COLOR16 ? 2 : 4);
    } else if (A) {
        colour = kind == KIND_COLOR16 ? (raw & 0xFFFF) : raw;
        // A 16-bit source with alpha carries its colour in the low 16 bits and alpha in bits 16 to
        // 23; a 32-bit one has alpha in the top byte.
        a = kind == KIND_COLOR16 ? (raw >> 16) & 0xFF : raw >> 24;
    } else {
        colour = raw;
    }
    int mode = st.blendMode;
    const int p = st.blendParam;
    if (mode < 0 || mode > 4) return dpix;

    // Transparency first.
    bool useA = false;
    // With transparency on, alpha 0 skips the pixel except in multiply, where it takes the
    // destination colour to black, and alpha 255 drops the alpha term. With transparency off the
    // term stays even at 255 and costs a little: source 200 over 100 gives (25600 + 25500) / 256 =
    // 199.
    if (A) {
        if (trans) {
            if (a == 0) {
                if (mode != BLEND_MUL) return dpix;
                useA = true;
            } else if (a != 255) {
                useA = true;
            }
        } else {
            useA = true;
        }
    } else if (trans) {
        bool key;
        // A paletted source compares the palette index with the key, not the colour it stands for.
        // The 32-bit compare ignores the top byte.
        if (pal)
            key = raw == src->colorKey;
        else if (kind == KIND_COLOR16)
            key = raw == (src->colorKey & 0xFFFF);
        else
            key = (raw & 0xFFFFFF) == (src->colorKey & 0xFFFFFF);
        if (key) return dpix;
    }

    if (mode == BLEND_ALPHA && p == 0) return dpix;
    // Full strength becomes a plain copy here because the blend formula divides by 256 and would
    // fall just short of the source. It must come before the mode tests below.
    if (mode == BLEND_ALPHA && p == 255) mode = BLEND_NONE;
    if ((mode == BLEND_ADD || mode == BLEND_SUB) && p == 0) return dpix;

    const bool G = graphValue >= 0;
    const int g = G ? BlendGraphTable[graphValue] : 0;
    const bool B = !(st.bright[0] == 255 && st.bright[1] == 255 && st.bright[2] == 255);
    // This looks at A and not useA, so a source with an alpha channel stays off the fast paths
    // even at pixels whose alpha is 255.
    const bool noMods = !A && !G && !B;

    if (fastPaths && noMods) {
        // The masks remove the bit each channel receives from its neighbour in the shift. Both low
        // bits are lost before the sum, so 255 over 255 gives 127 + 127 = 254.
        if (mode == BLEND_ALPHA && p == 128) {
            if (kind == KIND_COLOR32) return ((colour >> 1) & 0x7F7F7F) + ((dpix >> 1) & 0x7F7F7F);
            return ((colour >> 1) & 0x7BEF) + ((dpix >> 1) & 0x7BEF);
        }
        // This path saturates all four bytes, the top one included. Without useMmx the same draw
        // falls through to the packed arithmetic at the end, which treats low bits and the top
        // byte differently.
        if ((mode == BLEND_ADD || mode == BLEND_SUB) && p == 255 && kind == KIND_COLOR32 &&
            g_cpu.useMmx) {
            uint32_t out = 0;
            for (int i = 0; i < 4; ++i) {
                const int sb = (colour >> (8 * i)) & 0xFF, db = (dpix >> (8 * i)) & 0xFF;
                const int v = std::clamp(mode == BLEND_ADD ? db + sb : db - sb, 0, 255);
                out |= static_cast<uint32_t>(v) << (8 * i);
            }
            return out;
        }
    }
    // The copy replaces the whole 32-bit pixel, top byte included, whereas the blended result at
    // the end keeps the destination's top byte.
    if (mode == BLEND_NONE && !useA && !G && !B)
        return kind == KIND_COLOR32 ? colour : (colour & 0xFFFF);

    const int shifts[3] = {0, kind == KIND_COLOR16 ? 5 : 8, kind == KIND_COLOR16 ? 11 : 16};
    const int widths[3] = {kind == KIND_COLOR16 ? 5 : 8, kind == KIND_COLOR16 ? 6 : 8,
                           kind == KIND_COLOR16 ? 5 : 8};
    int out[3];
    for (int c = 0; c < 3; ++c) {
        const int mask = (1 << widths[c]) - 1;
        int s = (colour >> shifts[c]) & mask;
        // Brightness scales the source before any blending and truncates: 200 at brightness 128
        // gives 25600 / 255 = 100.
        if (B) s = st.bright[c] * s / 255;
        const int d = (dpix >> shifts[c]) & mask;
        // Kept in 64 bits because diff times three factors of up to 255 does not fit in 32.
        const int64_t diff = s - d;
        int v = 0;
        // Each factor in play (parameter, alpha, graph) adds 8 to the shift, and the destination
        // is scaled up to match, so rounding happens once at the end. Rounding after each factor
        // would give other values.
        switch (mode) {
            case BLEND_NONE:
                if (useA && G)
                    v = FloorShift(d * 65536LL + diff * g * a, 16);
                else if (useA)
                    v = FloorShift(d * 256LL + diff * a, 8);
                else if (G)
                    v = FloorShift(d * 256LL + diff * g, 8);
                else
                    v = s;
                break;
            // Without alpha or graph, 16-bit blends have their own rounding. With brightness the
            // change is truncated toward zero: p 100 and diff -10 give -3. Otherwise the weight is
            // cut to 0..63: p 100 becomes 25, and 31 over 0 gives 775 / 63 = 12.
            case BLEND_ALPHA:
                if (useA && G)
                    v = FloorShift((int64_t{d} << 24) + diff * p * g * a, 24);
                else if (useA)
                    v = FloorShift(d * 65536LL + diff * p * a, 16);
                else if (G)
                    v = FloorShift(d * 65536LL + diff * p * g, 16);
                else if (kind == KIND_COLOR16 && B)
                    v = d + static_cast<int>(p * diff / 255);
                else if (kind == KIND_COLOR16)
                    v = ((p / 4) * s + (63 - p / 4) * d) / 63;
                else
                    v = FloorShift(d * 256LL + diff * p, 8);
                break;
            // The shift is the channel's width, so a full source still darkens slightly: 255 * 200
            // >> 8 = 199. The blend parameter plays no part.
            case BLEND_MUL: {
                const int n = kind == KIND_COLOR32 ? 8 : widths[c];
                if (useA && G)
                    v = static_cast<int>((int64_t{s} * a * g * d) >> (16 + n));
                else if (useA)
                    v = (s * a * d) >> (8 + n);
                else if (G)
                    v = (s * g * d) >> (8 + n);
                else
                    v = (s * d) >> n;
                break;
            }
            // Only the source is scaled here; the destination joins in after packing, where
            // carries and borrows are handled across the whole pixel.
            default:  // ADD, SUB: the scaled source
                if (useA && G)
                    v = static_cast<int>((int64_t{s} * a * g * p) >> 24);
                else if (useA)
                    v = (s * a * p) >> 16;
                else if (G && kind == KIND_COLOR16)
                    v = p * ((s * g) >> 8) / 255;
                else if (G)
                    v = (s * g * p) >> 16;
                else
                    v = p * s / 255;
                break;
        }
        out[c] = v;
    }
    const uint32_t packed = static_cast<uint32_t>(out[0]) << shifts[0] |
                            static_cast<uint32_t>(out[1]) << shifts[1] |
                            static_cast<uint32_t>(out[2]) << shifts[2];
    const uint32_t S = packed, D = dpix;
    if (mode == BLEND_ADD) {
        if (kind == KIND_COLOR16) {
            // The mask clears the lowest bit of the upper two channels to leave room for carries.
            // A carry becomes a run of ones that saturates its channel: 20 + 15 = 0x23 has bit
            // 0x20 set, and 0x20 - 1 = 0x1F fills it to 31. The carry bit itself stays in T.
            const uint32_t T = (S & 0xF7DF) + (D & 0xF7DF), K = T & 0x10820;
            return ((T | (K - (K >> 5))) & 0xFFFF) | ((D | S) & 0x0820);
        }
        const uint32_t T = (S & 0x00FEFEFF) + (D & 0x00FEFEFF), K = T & 0x01010100;
        uint32_t r = T | (K - (K >> 8));
        // Puts back the low bits masked off above, as an OR and not a sum: 3 + 4 is added as 2 + 4
        // = 6 and becomes 7. At full strength without modifiers it stays 6.
        if (!(p == 255 && noMods)) r |= (D | S) & 0x00010100;
        return r;
    }
    if (mode == BLEND_SUB) {
        if (kind == KIND_COLOR16) {
            // A guard bit set above each channel survives only if the subtraction did not borrow,
            // and then yields the mask that keeps the channel. For 20 - 5, 52 - 5 = 47 keeps its
            // guard and gives 15; for 5 - 20, 37 - 20 = 17 has lost it and gives 0.
            const uint32_t T = (D | 0x10820) - (S & 0xF7DF), K = T & 0x10820;
            return T & (K - (K >> 5)) & 0xFFFF;
        }
        // The same guard-bit scheme with 8-bit channels; the mask never reaches the top byte,
        // which comes out as zero.
        const uint32_t T = (D | 0x01010100) - (S & 0xFEFEFEFF), K = T & 0x01010100;
        return T & (K - (K >> 8));
    }
    if (kind == KIND_COLOR16) return packed;
    return (dpix & 0xFF000000) | packed;
}

// The destination must be plain colour, while the source may have a palette or alpha. Pixel relies
// on this, as it takes a single kind for both images.
inline bool Drawable(const MEMIMG* dst, const MEMIMG* src) {
    return src->pixelKind == dst->pixelKind && !dst->paletted && !dst->hasAlpha &&
           (dst->pixelKind == KIND_COLOR16 || dst->pixelKind == KIND_COLOR32);
}

// The clip area: the clip within the destination.
inline void Area(const MEMIMG* dst, const QvRect& a, int* l, int* t, int* r, int* b) {
    *l = std::max(a.left, 0);
    *t = std::max(a.top, 0);
    *r = std::min(a.right, dst->width);
    *b = std::min(a.bottom, dst->height);
}

// srcRect (null: all of src) with its corner at (x, y): destination pixel
// (dx, dy) shows source pixel (srcRect.left + dx - x, srcRect.top + dy - y)
// where that lies in both srcRect and src.
inline void Draw(MEMIMG* dst, const MEMIMG* src, const QvRect* srcRect, int x, int y,
                 const BlitParams& p) {
    if (!Drawable(dst, src)) return;
    const QvRect sr = srcRect ? *srcRect : QvRect{0, 0, src->width, src->height};
    const MEMIMG* graph = p.blendGraph;
    int l, t, r, b;
    Area(dst, p.clip, &l, &t, &r, &b);
    for (int dy = t; dy < b; ++dy)
        for (int dx = l; dx < r; ++dx) {
            // Computed in 64 bits so that extreme offsets cannot overflow.
            const int64_t sx = int64_t{sr.left} + dx - x, sy = int64_t{sr.top} + dy - y;
            if (sx < sr.left || sy < sr.top || sx >= sr.right || sy >= sr.bottom) continue;
            // srcRect may reach beyond the image; such pixels are skipped, not clamped, which also
            // keeps ReadPx inside the source.
            if (sx < 0 || sy < 0 || sx >= src->width || sy >= src->height) continue;
            const int gv = graph ? static_cast<int>(ReadPx(graph, sx, sy)) : -1;
            WritePx(
                dst, dx, dy,
                Pixel(dst->pixelKind, src, ReadPx(src, sx, sy), ReadPx(dst, dx, dy), gv, true, p));
        }
}

// Source index of destination pixel i of a scaled draw: the error loop as
// the stepping rule states it.
inline int64_t StepIndex(int64_t off, int64_t i, int64_t step, bool strict) {
    // Stepping while the error is at or below zero lands on floor(t / step).
    if (!strict) return (off + i) * 65536 / step;
    // The strict rule stops once the error reaches zero, one source pixel earlier than the floor
    // when they meet exactly. Halving a picture (step 32768) from offset 0 shows source pixels 0,
    // 1, 3, 5, where the floor gives 0, 2, 4, 6.
    int64_t pos = off * 65536 / step, err = step - (off * 65536) % step;
    for (int64_t k = 0; k < i; ++k) {
        err -= 65536;
        if (err > 0) continue;
        do {
            ++pos;
            err += step;
        } while (strict ? err < 0 : err <= 0);
    }
    return pos;
}

// All of src stretched onto rc.
inline void DrawScaled(MEMIMG* dst, const MEMIMG* src, QvRect rc, const BlitParams& p) {
    if (!Drawable(dst, src)) return;
    bool mx = false, my = false;
    // Reversed edges mean a mirrored draw. They are put in order here, and the flag flips the
    // source index later.
    if (rc.right < rc.left) std::swap(rc.left, rc.right), mx = true;
    if (rc.bottom < rc.top) std::swap(rc.top, rc.bottom), my = true;
    const int64_t w = int64_t{rc.right} - rc.left, h = int64_t{rc.bottom} - rc.top;
    if (!w || !h) return;
    if (w == src->width && h == src->height && !mx && !my) {
        Draw(dst, src, nullptr, rc.left, rc.top, p);
        return;
    }
    // Destination pixels per source pixel in 16.16 fixed point: 160 columns stretched onto 320
    // give 131072.
    const int64_t stepX = w * 65536 / src->width, stepY = h * 65536 / src->height;
    const MEMIMG* graph = p.blendGraph;
    const bool B = !(p.bright[0] == 255 && p.bright[1] == 255 && p.bright[2] == 255);
    const bool noMods = !src->hasAlpha && !graph && !B;
    const int param = p.blendParam;
    // Only the unmodified copy (blend at 255 included) and unmodified subtract at 255 step
    // strictly; add at 255 does not.
    const bool strict =
        noMods && (p.blendMode == BLEND_NONE || (p.blendMode == BLEND_ALPHA && param == 255) ||
                   (p.blendMode == BLEND_SUB && param == 255));
    int l, t, r, b;
    Area(dst, p.clip, &l, &t, &r, &b);
    for (int dy = std::max<int64_t>(t, rc.top); dy < std::min<int64_t>(b, rc.bottom); ++dy) {
        // Stepping starts at the first visible row, not the rectangle's top, and for strict draws
        // that changes the result: when halving, destination row 1 shows source row 1 unclipped
        // but row 2 if the clip begins there.
        const int64_t offY = std::max<int64_t>(t, rc.top) - rc.top;
        const int64_t sy = StepIndex(offY, dy - rc.top - offY, stepY, strict);
        for (int dx = std::max<int64_t>(l, rc.left); dx < std::min<int64_t>(r, rc.right); ++dx) {
            const int64_t offX = std::max<int64_t>(l, rc.left) - rc.left;
            const int64_t sx = StepIndex(offX, dx - rc.left - offX, stepX, strict);
            const int64_t col = mx ? src->width - 1 - sx : sx, row = my ? src->height - 1 - sy : sy;
            // The truncated step can carry the index past the last source pixel, so this check is
            // needed even though the destination is within the rectangle.
            if (col < 0 || row < 0 || col >= src->width || row >= src->height) continue;
            const int gv = graph ? static_cast<int>(ReadPx(graph, col, row)) : -1;
            WritePx(dst, dx, dy,
                    Pixel(dst->pixelKind, src, ReadPx(src, col, row), ReadPx(dst, dx, dy), gv,
                          false, p));
        }
    }
}

// Each row of tri is a corner: destination x and y, then source column and row. The corners sorted
// by x give the source gradients, and sorted by y they give the edges walked row by row. Stable
// sorting keeps equal corners in the caller's order.
inline void DrawTriangle(MEMIMG* dst, const MEMIMG* src, const int tri[3][4], const BlitParams& p) {
    if (!Drawable(dst, src)) return;
    const MEMIMG* graph = p.blendGraph;
    struct V {
        int64_t x, y, fx, fu, fv;
    } v[3];
    // Fixed point with 18 fraction bits. The extra 0x20000 on x is half a pixel, so the later
    // division rounds edges to the nearest column.
    for (int i = 0; i < 3; ++i)
        v[i] = {tri[i][0], tri[i][1], int64_t{tri[i][0]} * 0x40000 + 0x20000,
                int64_t{tri[i][2]} * 0x40000, int64_t{tri[i][3]} * 0x40000};
    V bx[3] = {v[0], v[1], v[2]}, by[3] = {v[0], v[1], v[2]};
    std::stable_sort(bx, bx + 3, [](const V& a, const V& b) { return a.x < b.x; });
    std::stable_sort(by, by + 3, [](const V& a, const V& b) { return a.y < b.y; });
    const V &A = bx[0], &B = bx[1], &C = bx[2];
    const int64_t dx1 = B.x - A.x, dy1 = B.y - A.y, du1 = (B.fu - A.fu) / 0x40000,
                  dv1 = (B.fv - A.fv) / 0x40000, dx2 = C.x - A.x, dy2 = C.y - A.y,
                  du2 = (C.fu - A.fu) / 0x40000, dv2 = (C.fv - A.fv) / 0x40000;
    const int64_t D = dx2 * dy1 - dx1 * dy2;
    // D is zero when the corners lie on one line. Leaving here also ensures that the top and
    // bottom corners differ in y, which the long edge's division needs.
    if (D == 0) return;
    // Source step per destination pixel, solved from the two edges leaving A and truncated to
    // fixed point. Corners (0,0), (10,0), (0,10) with u 0, 20, 0 give D = 100 and 200 * 262144 /
    // 100, two source columns per pixel.
    const int64_t uPerX = static_cast<int64_t>(double(du2 * dy1 - du1 * dy2) * 262144.0 / D);
    const int64_t uPerY = static_cast<int64_t>(double(du1 * dx2 - du2 * dx1) * 262144.0 / D);
    const int64_t vPerX = static_cast<int64_t>(double(dv2 * dy1 - dv1 * dy2) * 262144.0 / D);
    const int64_t vPerY = static_cast<int64_t>(double(dv1 * dx2 - dv2 * dx1) * 262144.0 / D);
    const V &T = by[0], &M = by[1], &Bt = by[2];
    int l, t, r, b;
    Area(dst, p.clip, &l, &t, &r, &b);
    for (int64_t y = T.y; y <= Bt.y; ++y) {
        if (y < t || y >= b) continue;
        // The slope is truncated before it is multiplied by the row count, so its error grows down
        // the edge. Multiplying first would move some edge pixels.
        const int64_t xLong = T.fx + (y - T.y) * ((Bt.fx - T.fx) / (Bt.y - T.y));
        int64_t xOther;
        // From the middle corner's row on, the lower edge takes over, unless that corner is level
        // with the bottom one, where the lower edge has no height to divide by. With a flat top
        // the lower edge serves from the start.
        if (M.y > T.y && (y < M.y || Bt.y == M.y))
            xOther = T.fx + (y - T.y) * ((M.fx - T.fx) / (M.y - T.y));
        else
            xOther = M.fx + (y - M.y) * ((Bt.fx - M.fx) / (Bt.y - M.y));
        bool otherLeft;
        // With a flat top there is no upper edge slope to compare, so the two top corners' x
        // positions decide the side.
        if (M.y == T.y)
            otherLeft = M.fx < T.fx;
        else
            otherLeft =
                double(M.fx - T.fx) / double(M.y - T.y) < double(Bt.fx - T.fx) / double(Bt.y - T.y);
        const int64_t xl = (otherLeft ? xOther : xLong) / 0x40000;
        const int64_t xr = (otherLeft ? xLong : xOther) / 0x40000;
        // Both end columns are drawn, as are the top and bottom rows, so triangles sharing an edge
        // can both write its pixels.
        for (int64_t x = std::max<int64_t>(xl, l); x <= std::min<int64_t>(xr, r - 1); ++x) {
            const int64_t u = (x - A.x) * uPerX + (y - A.y) * uPerY + A.fu;
            const int64_t vv = (x - A.x) * vPerX + (y - A.y) * vPerY + A.fv;
            // Positions outside the source are skipped, not clamped. Past this test u and vv are
            // non-negative, so the shift below simply drops the fraction.
            if (u < 0 || vv < 0 || u >= int64_t{src->width} * 0x40000 ||
                vv >= int64_t{src->height} * 0x40000)
                continue;
            const int col = static_cast<int>(u >> 18), row = static_cast<int>(vv >> 18);
            const int gv = graph ? static_cast<int>(ReadPx(graph, col, row)) : -1;
            WritePx(dst, static_cast<int>(x), static_cast<int>(y),
                    Pixel(dst->pixelKind, src, ReadPx(src, col, row),
                          ReadPx(dst, static_cast<int>(x), static_cast<int>(y)), gv, false, p));
        }
    }
}

}  // namespace ref
