// Drawing helpers of the art: the palette, shading ramps, noise, outlines and
// the bitmap font. Every colour drawn comes from the palette below.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "assetgen.h"

namespace assetgen {

using Ramp = std::span<const Rgb>;

namespace pal {
inline constexpr Rgb kInk{30, 20, 42};  // outlines and the darkest shadow
inline constexpr Rgb kWhite{255, 250, 236};
inline constexpr Rgb kPink{246, 132, 146};
inline constexpr std::array<Rgb, 5> kSky = {
    {{30, 40, 82}, {38, 52, 100}, {48, 66, 122}, {72, 96, 160}, {150, 180, 232}}};
inline constexpr std::array<Rgb, 5> kGold = {
    {{146, 70, 30}, {214, 124, 38}, {246, 182, 52}, {255, 222, 112}, {255, 246, 206}}};
inline constexpr std::array<Rgb, 5> kImo = {
    {{78, 26, 66}, {126, 40, 92}, {174, 64, 116}, {212, 102, 142}, {240, 158, 178}}};
inline constexpr std::array<Rgb, 5> kSteel = {
    {{38, 36, 58}, {64, 64, 94}, {100, 102, 140}, {148, 152, 188}, {214, 218, 238}}};
inline constexpr std::array<Rgb, 5> kRed = {
    {{94, 22, 36}, {160, 36, 46}, {214, 66, 52}, {244, 122, 70}, {255, 192, 118}}};
inline constexpr std::array<Rgb, 5> kRock = {
    {{48, 32, 48}, {74, 50, 66}, {104, 72, 84}, {138, 100, 102}, {174, 138, 124}}};
inline constexpr std::array<Rgb, 5> kLeaf = {
    {{30, 70, 52}, {46, 110, 60}, {80, 154, 66}, {136, 194, 82}, {196, 226, 122}}};
inline constexpr std::array<Rgb, 4> kSoil = {
    {{60, 36, 34}, {90, 56, 44}, {122, 80, 54}, {158, 110, 70}}};
inline constexpr std::array<Rgb, 3> kTitleBg = {
    {{255, 238, 204}, {252, 214, 176}, {246, 190, 156}}};
}  // namespace pal

inline constexpr float kPi = std::numbers::pi_v<float>;

inline float Bayer4(int x, int y) {
    static constexpr int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (float(m[y & 3][x & 3]) + 0.5f) / 16.0f;
}

// Picks a ramp entry for a light level 0..1; levels close to a step are
// dithered so the step does not show as a hard band.
inline Rgb Shade(Ramp ramp, float level, int x, int y) {
    float q = std::clamp(level, 0.0f, 1.0f) * float(ramp.size() - 1) + (Bayer4(x, y) - 0.5f) * 0.5f;
    long i = std::lround(q);
    return ramp[size_t(std::clamp<long>(i, 0, long(ramp.size()) - 1))];
}

// Light of a sphere point seen from the front; (u, v) in the unit disc, light from the upper left.
inline float SphereLight(float u, float v) {
    float z = std::sqrt(std::max(0.0f, 1.0f - u * u - v * v));
    float l = -0.45f * u - 0.55f * v + 0.70f * z;
    return std::clamp(0.12f + 0.88f * l, 0.0f, 1.0f);
}

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}
inline float Hash01(int x, int y, uint32_t seed) {
    return float(Hash(uint32_t(x), uint32_t(y), seed) & 0xFFFFFF) / 16777216.0f;
}

// Value noise on a lattice that repeats every `period` lattice steps, so a
// tile made from it wraps without a seam.
inline float PeriodicNoise(float x, float y, int period, uint32_t seed) {
    float fx0 = std::floor(x), fy0 = std::floor(y);
    int x0 = int(fx0), y0 = int(fy0);
    float fx = x - fx0, fy = y - fy0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](int ix, int iy) {
        return Hash01(((ix % period) + period) % period, ((iy % period) + period) % period, seed);
    };
    float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
}

// Rotates (x, y) by -angle: turns a screen offset into the sprite's own frame.
inline void Unrotate(float& x, float& y, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    float rx = c * x + s * y, ry = -s * x + c * y;
    x = rx;
    y = ry;
}

// Normalised ellipse distance (1 on the rim) of a point around a rotated ellipse.
inline float EllipseD(float x, float y, float cx, float cy, float rx, float ry, float angle = 0) {
    float dx = x - cx, dy = y - cy;
    if (angle != 0) Unrotate(dx, dy, angle);
    return std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
}

inline bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx,
                       float cy) {
    auto side = [&](float px, float py, float qx, float qy) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

inline float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    float vx = bx - ax, vy = by - ay;
    float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    float dx = x - ax - t * vx, dy = y - ay - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// Paints every pixel of a region for which the function gives a colour;
// it is called with the pixel's centre and returns false to leave the pixel.
template <typename F>
void Paint(Image& img, F&& f, int x0 = 0, int y0 = 0, int w = -1, int h = -1) {
    if (w < 0) w = img.w - x0;
    if (h < 0) h = img.h - y0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            Rgb c;
            if (f(float(x) + 0.5f, float(y) + 0.5f, x, y, c)) img.Set(x, y, c);
        }
}

// Gives every key pixel next to a drawn one the ink colour; wrapping makes
// the outline of a repeating tile continue across its edges.
void Outline(Image& img, Rgb ink, bool wrapX = false, bool wrapY = false);

// Nearest-neighbour enlargement of pixel art.
Image Scale(const Image& img, int factor);

// The bitmap font: capitals, digits and '!' on a 5 x 6 grid, drawn with each
// font pixel as sx x sy screen pixels and one font pixel between letters.
int TextWidth(const char* text, int sx);
// Draws text whose top-left is (x, y); colour by row (0..6*sy-1). Returns nothing; no outline.
template <typename F>
void DrawText(Image& img, int x, int y, const char* text, int sx, int sy, F&& colourOfRow);
bool GlyphPixel(char ch, int col, int row);
int GlyphAdvance(char ch);

template <typename F>
void DrawText(Image& img, int x, int y, const char* text, int sx, int sy, F&& colourOfRow) {
    for (const char* p = text; *p; ++p) {
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!GlyphPixel(*p, col, row)) continue;
                for (int j = 0; j < sy; ++j)
                    for (int i = 0; i < sx; ++i)
                        img.Set(x + col * sx + i, y + row * sy + j, colourOfRow(row * sy + j));
            }
        x += (GlyphAdvance(*p) + 1) * sx;
    }
}

}  // namespace assetgen
