// Shapes cut into spans, and the software fill of spans.
#include "memimg/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "memimg/memimg_local.h"

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Cuts [left, right) of row y to clip and hands it on when anything is left.
void Emit(SpanWriter* out, const QvRect& clip, int64_t y, int64_t left, int64_t right) {
    left = std::max<int64_t>(left, clip.left);
    right = std::min<int64_t>(right, clip.right);
    if (left < right)
        out->Add(static_cast<int>(y), static_cast<int>(left), static_cast<int>(right));
}

// Floor of num / den for den > 0, with its remainder 0 <= r < den.
void FloorDivide(Int128 num, int64_t den, int64_t* q, int64_t* r) {
    Int128 qq = num / den, rr = num % den;
    if (rr < 0) {
        rr += den;
        --qq;
    }
    *q = static_cast<int64_t>(qq);
    *r = static_cast<int64_t>(rr);
}

int64_t CeilDivide(Int128 num, int64_t den) {
    int64_t q, r;
    FloorDivide(num, den, &q, &r);
    return q + (r > 0);
}

// ---- Ovals ----

// The half-widths of an oval's rows: the largest w <= rx with
// w^2 ry^2 <= rx^2 (ry^2 - dy^2). A radius below 2^15 keeps every product
// in 64 bits; larger ones take 128.
struct OvalRows {
    int64_t rx, ry;

    template <typename U>
    int64_t WidthIn(int64_t ady) const {
        const U a = static_cast<U>(rx) * static_cast<U>(rx) *
                    (static_cast<U>(ry - ady) * static_cast<U>(ry + ady));
        const U b = static_cast<U>(ry) * static_cast<U>(ry);
        const double est =
            static_cast<double>(rx) *
            std::sqrt(static_cast<double>(ry - ady) * static_cast<double>(ry + ady)) /
            static_cast<double>(ry);
        int64_t w = est <= 0 ? 0 : est >= static_cast<double>(rx) ? rx : static_cast<int64_t>(est);
        // The estimate is off by a step or two at most; the exact test
        // settles it.
        while (w < rx && static_cast<U>(w + 1) * static_cast<U>(w + 1) * b <= a) ++w;
        while (w > 0 && static_cast<U>(w) * static_cast<U>(w) * b > a) --w;
        return w;
    }

    // -1 for a row outside the oval.
    int64_t Width(int64_t dy) const {
        const int64_t ady = dy < 0 ? -dy : dy;
        if (ady > ry) return -1;
        if (ry == 0) return rx;
        if (rx < (1 << 15) && ry < (1 << 15)) return WidthIn<uint64_t>(ady);
        return WidthIn<UInt128>(ady);
    }
};

void OvalSpans(const Shape& s, const QvRect& clip, SpanWriter* out) {
    const int64_t cx = s.x[0], cy = s.y[0];
    const OvalRows rows{s.x[1], s.y[1]};
    if (cx + rows.rx < clip.left || cx - rows.rx >= clip.right) return;
    const int64_t top = std::max<int64_t>(cy - rows.ry, clip.top);
    const int64_t bottom = std::min<int64_t>(cy + rows.ry + 1, clip.bottom);
    if (top >= bottom) return;
    if (s.fill) {
        for (int64_t y = top; y < bottom; ++y) {
            const int64_t w = rows.Width(y - cy);
            Emit(out, clip, y, cx - w, cx + w + 1);
        }
        return;
    }
    // A pixel of the outline has a neighbour outside the oval: it is an end
    // of its row, or it lies beyond the narrower of the rows above and below.
    int64_t above = rows.Width(top - 1 - cy), here = rows.Width(top - cy);
    for (int64_t y = top; y < bottom; ++y) {
        const int64_t below = rows.Width(y + 1 - cy);
        const int64_t inner = std::min(above, below);
        if (inner < 0) {
            Emit(out, clip, y, cx - here, cx + here + 1);
        } else if (inner >= here) {
            Emit(out, clip, y, cx - here, cx - here + 1);
            if (here > 0) Emit(out, clip, y, cx + here, cx + here + 1);
        } else {
            Emit(out, clip, y, cx - here, cx - inner);
            Emit(out, clip, y, cx + inner + 1, cx + here + 1);
        }
        above = here;
        here = below;
    }
}

// ---- Triangles ----

// The x where an edge crosses row after row, rounded up, stepped exactly:
// x = xa + (y - ya) (xb - xa) / (yb - ya) kept as quotient and remainder.
struct EdgeStep {
    int64_t xa, den, q, r, dq, dr;
    void Start(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t y) {
        xa = x0;
        den = y1 - y0;
        FloorDivide(static_cast<Int128>(y - y0) * (x1 - x0), den, &q, &r);
        FloorDivide(x1 - x0, den, &dq, &dr);
    }
    int64_t Ceil() const { return xa + q + (r > 0); }
    void Next() {
        q += dq;
        r += dr;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

void FilledTriangleSpans(const Shape& s, const QvRect& clip, SpanWriter* out) {
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return s.y[a] < s.y[b]; });
    const int64_t x0 = s.x[order[0]], y0 = s.y[order[0]];
    const int64_t x1 = s.x[order[1]], y1 = s.y[order[1]];
    const int64_t x2 = s.x[order[2]], y2 = s.y[order[2]];
    const Int128 cross =
        static_cast<Int128>(x1 - x0) * (y2 - y0) - static_cast<Int128>(x2 - x0) * (y1 - y0);
    if (cross == 0) return;
    // With y pointing down, a positive cross product puts the middle corner
    // right of the long edge: the long edge is then the left one.
    const bool longLeft = cross > 0;
    const int64_t top = std::max<int64_t>(y0, clip.top),
                  bottom = std::min<int64_t>(y2, clip.bottom);
    if (top >= bottom) return;
    EdgeStep lng, shrt;
    lng.Start(x0, y0, x2, y2, top);
    auto rows = [&](int64_t from, int64_t to) {
        for (int64_t y = from; y < to; ++y) {
            const int64_t a = lng.Ceil(), b = shrt.Ceil();
            Emit(out, clip, y, longLeft ? a : b, longLeft ? b : a);
            lng.Next();
            shrt.Next();
        }
    };
    const int64_t middle = std::clamp(y1, top, bottom);
    if (top < middle) {
        shrt.Start(x0, y0, x1, y1, top);
        rows(top, middle);
    }
    if (middle < bottom) {
        shrt.Start(x1, y1, x2, y2, middle);
        rows(middle, bottom);
    }
}

// The pixels of a line from end to end, row by row. A line at most as tall
// as it is wide has a run of pixels in each row: column t from the left end
// lies in row round(t dy / dx), halves rounded away from that end. A
// steeper line has one pixel a row, column round(k dx / dy) from its top
// end. The ends are put in that order first, so a line is the same pixels
// whichever way it is given.
struct LineRows {
    int64_t x0, y0, x1, y1, dx, dy;
    bool xMajor;

    LineRows(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        dx = ax < bx ? bx - ax : ax - bx;
        dy = ay < by ? by - ay : ay - by;
        xMajor = dx >= dy;
        const bool swap = xMajor ? bx < ax : by < ay;
        x0 = swap ? bx : ax;
        y0 = swap ? by : ay;
        x1 = swap ? ax : bx;
        y1 = swap ? ay : by;
    }

    // The columns lo..hi of row y; false when the line has none there.
    bool Range(int64_t y, int64_t* lo, int64_t* hi) const {
        if (dy == 0) {
            if (y != y0) return false;
            *lo = x0;
            *hi = x1;
            return true;
        }
        if (xMajor) {
            const int64_t k = y1 > y0 ? y - y0 : y0 - y;
            if (k < 0 || k > dy) return false;
            const int64_t from =
                k == 0 ? 0 : CeilDivide(static_cast<Int128>(2 * k - 1) * dx, 2 * dy);
            const int64_t to =
                k == dy ? dx : CeilDivide(static_cast<Int128>(2 * k + 1) * dx, 2 * dy) - 1;
            *lo = x0 + from;
            *hi = x0 + to;
            return true;
        }
        const int64_t k = y - y0;
        if (k < 0 || k > dy) return false;
        int64_t step, rest;
        FloorDivide(static_cast<Int128>(2 * k) * dx + dy, 2 * dy, &step, &rest);
        *lo = *hi = x1 >= x0 ? x0 + step : x0 - step;
        return true;
    }
};

void TriangleOutlineSpans(const Shape& s, const QvRect& clip, SpanWriter* out) {
    const LineRows lines[3] = {LineRows(s.x[0], s.y[0], s.x[1], s.y[1]),
                               LineRows(s.x[1], s.y[1], s.x[2], s.y[2]),
                               LineRows(s.x[2], s.y[2], s.x[0], s.y[0])};
    const int64_t top = std::max<int64_t>(std::min({s.y[0], s.y[1], s.y[2]}), clip.top);
    const int64_t bottom = std::min<int64_t>(std::max({s.y[0], s.y[1], s.y[2]}) + 1, clip.bottom);
    for (int64_t y = top; y < bottom; ++y) {
        // The edges' runs of the row, joined where they meet, so that the
        // corners and crossings are drawn once.
        int64_t lo[3], hi[3];
        int n = 0;
        for (const LineRows& l : lines)
            if (l.Range(y, &lo[n], &hi[n])) ++n;
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && lo[j] < lo[j - 1]; --j) {
                std::swap(lo[j], lo[j - 1]);
                std::swap(hi[j], hi[j - 1]);
            }
        int64_t runLo = 0, runHi = -1;
        for (int i = 0; i < n; ++i) {
            if (i > 0 && lo[i] <= runHi + 1) {
                runHi = std::max(runHi, hi[i]);
                continue;
            }
            if (i > 0) Emit(out, clip, y, runLo, runHi + 1);
            runLo = lo[i];
            runHi = hi[i];
        }
        if (n > 0) Emit(out, clip, y, runLo, runHi + 1);
    }
}

// ---- Boxes ----

void BoxOutlineSpans(const Shape& s, const QvRect& clip, SpanWriter* out) {
    const int64_t l = std::min(s.x[0], s.x[1]), r = std::max(s.x[0], s.x[1]);
    const int64_t t = std::min(s.y[0], s.y[1]), b = std::max(s.y[0], s.y[1]);
    if (l == r || t == b) return;
    const int64_t top = std::max<int64_t>(t, clip.top), bottom = std::min<int64_t>(b, clip.bottom);
    for (int64_t y = top; y < bottom; ++y) {
        if (y == t || y == b - 1) {
            Emit(out, clip, y, l, r);
        } else {
            Emit(out, clip, y, l, l + 1);
            if (r - 1 > l) Emit(out, clip, y, r - 1, r);
        }
    }
}

}  // namespace

void ShapeSpans(const Shape& shape, const QvRect& clip, SpanWriter* out) {
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    switch (shape.kind) {
        case SHAPE_OVAL:
            OvalSpans(shape, clip, out);
            break;
        case SHAPE_TRIANGLE:
            if (shape.fill)
                FilledTriangleSpans(shape, clip, out);
            else
                TriangleOutlineSpans(shape, clip, out);
            break;
        case SHAPE_BOX:
            BoxOutlineSpans(shape, clip, out);
            break;
        default:
            break;
    }
}

QvRect ShapeBounds(const Shape& s, const QvRect& clip) {
    int64_t l, t, r, b;
    if (s.kind == SHAPE_OVAL) {
        l = s.x[0] - s.x[1];
        r = s.x[0] + s.x[1] + 1;
        t = s.y[0] - s.y[1];
        b = s.y[0] + s.y[1] + 1;
    } else if (s.kind == SHAPE_TRIANGLE) {
        l = std::min({s.x[0], s.x[1], s.x[2]});
        r = std::max({s.x[0], s.x[1], s.x[2]}) + 1;
        t = std::min({s.y[0], s.y[1], s.y[2]});
        b = std::max({s.y[0], s.y[1], s.y[2]}) + 1;
    } else {
        l = std::min(s.x[0], s.x[1]);
        r = std::max(s.x[0], s.x[1]);
        t = std::min(s.y[0], s.y[1]);
        b = std::max(s.y[0], s.y[1]);
    }
    auto cut = [](int64_t v, int lo, int hi) {
        return static_cast<int>(std::clamp<int64_t>(v, lo, std::max(lo, hi)));
    };
    QvRect out = {cut(l, clip.left, clip.right), cut(t, clip.top, clip.bottom),
                  cut(r, clip.left, clip.right), cut(b, clip.top, clip.bottom)};
    if (out.right <= out.left || out.bottom <= out.top)
        out = {clip.left, clip.top, clip.left, clip.top};
    return out;
}

// ---- The software fill ----

namespace {

// What every pixel of one fill needs.
struct SpanFill {
    int param;
    int c[3];           // the colour after bright, red, green, blue
    uint32_t masks[3];  // channel masks, red, green, blue
    int shifts[3], widths[3];
    uint32_t keep;  // bits in no channel, kept as they are
    uint32_t bits;  // the colour in the image's encoding
};

template <int Mode>
int Blend(int p, int c, int d) {
    if constexpr (Mode == BLEND_ALPHA) {
        return d + SignedMulRow(p)[c - d];
    } else if constexpr (Mode == BLEND_ADD) {
        const int v = d + MulRow(p)[c];
        return v > 255 ? 255 : v;
    } else if constexpr (Mode == BLEND_SUB) {
        const int v = d - MulRow(p)[c];
        return v < 0 ? 0 : v;
    } else {
        return MulRow(d)[c];
    }
}

template <int Bpp, int Mode>
void FillSpansAs(MEMIMG* img, const ShapeSpan* spans, int count, const QvRect& area,
                 const SpanFill& f) {
    using Pixel = std::conditional_t<Bpp == 2, uint16_t, uint32_t>;
    for (int i = 0; i < count; ++i) {
        const ShapeSpan& s = spans[i];
        if (s.y < area.top || s.y >= area.bottom) continue;
        const int from = std::max(s.left, area.left), to = std::min(s.right, area.right);
        if (from >= to) continue;
        uint8_t* px = MemImgLine(img, s.y) + static_cast<ptrdiff_t>(from) * Bpp;
        const int n = to - from;
        if constexpr (Mode == BLEND_NONE) {
            const Pixel keep = static_cast<Pixel>(f.keep), bits = static_cast<Pixel>(f.bits);
            for (int x = 0; x < n; ++x) {
                Pixel v;
                memcpy(&v, px + x * Bpp, Bpp);
                v = static_cast<Pixel>((v & keep) | bits);
                memcpy(px + x * Bpp, &v, Bpp);
            }
        } else {
            for (int x = 0; x < n; ++x) {
                Pixel v;
                memcpy(&v, px + x * Bpp, Bpp);
                uint32_t out = v & f.keep;
                for (int k = 0; k < 3; ++k) {
                    const int d = static_cast<int>(
                        (((v & f.masks[k]) >> f.shifts[k]) << (8 - f.widths[k])) & 0xFF);
                    const int c = Blend<Mode>(f.param, f.c[k], d);
                    out |=
                        (static_cast<uint32_t>(c) >> (8 - f.widths[k]) << f.shifts[k]) & f.masks[k];
                }
                const Pixel w = static_cast<Pixel>(out);
                memcpy(px + x * Bpp, &w, Bpp);
            }
        }
    }
}

template <int Bpp>
void FillSpansMode(MEMIMG* img, const ShapeSpan* spans, int count, const QvRect& area,
                   const SpanFill& f, int mode) {
    switch (mode) {
        case BLEND_NONE:
            return FillSpansAs<Bpp, BLEND_NONE>(img, spans, count, area, f);
        case BLEND_ALPHA:
            return FillSpansAs<Bpp, BLEND_ALPHA>(img, spans, count, area, f);
        case BLEND_ADD:
            return FillSpansAs<Bpp, BLEND_ADD>(img, spans, count, area, f);
        case BLEND_SUB:
            return FillSpansAs<Bpp, BLEND_SUB>(img, spans, count, area, f);
        default:
            return FillSpansAs<Bpp, BLEND_MUL>(img, spans, count, area, f);
    }
}

}  // namespace

int FillMemImgSpans(MEMIMG* img, const ShapeSpan* spans, int count, uint32_t rgb,
                    const BlitParams& p) {
    if (!img || img->initMark != MEMIMG_MARK || !MemImgHasPixels(img)) return -1;
    if (img->paletted || img->hasAlpha) return -1;
    if (img->pixelKind != KIND_COLOR16 && img->pixelKind != KIND_COLOR32) return -1;
    if (p.blendMode < BLEND_NONE || p.blendMode > BLEND_MUL) return -1;
    SpanFill f;
    f.param = p.blendParam < 0 ? 0 : p.blendParam > 255 ? 255 : p.blendParam;
    // Blending with weight 0 leaves every pixel as it is.
    if (f.param == 0 && p.blendMode != BLEND_NONE && p.blendMode != BLEND_MUL) return 0;
    QvRect area = p.clip;
    const QvRect whole = {0, 0, img->width, img->height};
    ClampRectToArea(&area, &whole);
    if (area.right <= area.left || area.bottom <= area.top || count <= 0) return 0;
    f.c[0] = MulRow(p.bright[2])[(rgb >> 16) & 0xFF];
    f.c[1] = MulRow(p.bright[1])[(rgb >> 8) & 0xFF];
    f.c[2] = MulRow(p.bright[0])[rgb & 0xFF];
    const ColorFormat* cf = img->format;
    const uint32_t masks[3] = {cf->redMask, cf->greenMask, cf->blueMask};
    const int shifts[3] = {cf->redShift, cf->greenShift, cf->blueShift};
    const int widths[3] = {cf->redWidth, cf->greenWidth, cf->blueWidth};
    f.keep = ~(masks[0] | masks[1] | masks[2]);
    f.bits = 0;
    for (int k = 0; k < 3; ++k) {
        f.masks[k] = masks[k];
        f.shifts[k] = shifts[k];
        f.widths[k] = widths[k];
        f.bits |= (static_cast<uint32_t>(f.c[k]) >> (8 - widths[k]) << shifts[k]) & masks[k];
    }
    if (cf->bytesPerPixel == 2)
        FillSpansMode<2>(img, spans, count, area, f, p.blendMode);
    else
        FillSpansMode<4>(img, spans, count, area, f, p.blendMode);
    MemImgPixelsChanged(img);
    return 0;
}
