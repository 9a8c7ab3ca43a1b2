// Scaled and triangle drawing: the per-pixel leaves of DrawMemImg with a
// different choice of source pixel for each destination pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "memimg/blit_local.h"
#include "memimg/blit_simd.h"

namespace blit {
namespace {

struct ScaledJob {
    uint8_t* dst;  // first destination pixel of the clipped rectangle
    int dstPitch;
    const uint8_t* src;
    int srcPitch, srcW, srcH;
    const uint8_t* graph;
    int graphPitch;
    int cw, ch;
    int64_t stepX, stepY, sx0, sy0, errX0, errY0;
    bool mirrorX, mirrorY;
    const Ctx* ctx;
};

// A whole line copied with the C library's memcpy. Out of line on purpose:
// with the strip bound in view, GCC expands an inline memcpy into a string
// instruction that copies a 512-byte line far slower than the library does.
[[gnu::noinline]] void CopyLine(void* dst, const void* src, size_t bytes) {
    memcpy(dst, src, bytes);
}

template <class L>
struct ScaledLoop {
    using D = typename L::D;
    using S = typename L::S;
    // Plain copies from direct sources move whole pixels, so evenly spaced
    // columns can go through vector loops.
    static constexpr bool kGather = L::kPlainCopy && !L::kPal;

    static inline void Advance(int64_t* err, int64_t* pos, int64_t step) {
        *err -= 65536;
        if (*err > 0) return;
        do {
            ++*pos;
            *err += step;
        } while (L::kStrictStep ? *err < 0 : *err <= 0);
    }

    // Columns from lead on that step by 1 or 2 (stride 0: none found), and
    // the group size for the permutes of a PermutePlan (0: none).
    struct Spacing {
        int lead = 0, stride = 0, group = 0;
    };

    // The largest group of 4..8 consecutive columns that always fall within
    // 8 source pixels, or 0.
    static int FindGroup(const int32_t* cols, int n) {
        for (int g = 8; g >= 4; --g) {
            bool fits = true;
            for (int i = 0; i + g <= n && fits; ++i) {
                const int span = cols[i + g - 1] - cols[i];
                fits = span <= 7 && span >= -7;
            }
            if (fits) return g;
        }
        return 0;
    }

    // Pixels [i, end) of a line gathered one at a time; returns end.
    static inline int GatherSpan(D* d, const S* s, const int32_t* cols, int i, int end,
                                 const Ctx& c) {
        for (; i < end; ++i) L::Pixel(d + i, s[cols[i]], 0, c);
        return end;
    }
    static Spacing FindSpacing(const int32_t* cols, int n) {
        Spacing sp;
        if (n < 2) return sp;
        const int k = cols[n - 1] - cols[n - 2];
        if (k != 1 && k != 2) return sp;
        int i = n - 2;
        while (i > 0 && cols[i] - cols[i - 1] == k) --i;
        sp.lead = i;
        sp.stride = k;
        return sp;
    }

    // One destination line of a plain-copy leaf from source line s.
    static inline void GatherRow(D* d, const S* s, const int32_t* cols, int n, Spacing sp, int srcW,
                                 const Ctx& c) {
        int i = 0;
        if (sp.stride) {
            i = GatherSpan(d, s, cols, 0, sp.lead, c);
            D* d0 = d + sp.lead;
            const S* s0 = s + cols[sp.lead];
            const int m = n - sp.lead;
            int done = 0;
            if (sp.stride == 1) {
                if constexpr (!L::kTrans) {
                    memcpy(d0, s0, static_cast<size_t>(m) * sizeof(D));
                    done = m;
                } else {
                    done = RowKernel<L>::Run(d0, s0, m, c);
                }
            } else {
#if defined(__SSE2__)
                const int avail = srcW - cols[sp.lead];
                if constexpr (L::kKind == KIND_COLOR32)
                    done = simd::Stride2_32<L::kTrans>(d0, s0, m, avail, c.key);
                else
                    done = simd::Stride2_16<L::kTrans>(d0, s0, m, avail, c.key);
#endif
            }
            i = sp.lead + done;
        }
        GatherSpan(d, s, cols, i, n, c);
    }

    // Every line samples the same columns: they are stepped once, for up to
    // kStrip destination columns at a time. Wider draws go strip by strip,
    // so a draw never allocates.
    static constexpr int kStrip = 1024;

    static void Run(const ScaledJob& j) {
        int32_t cols[kStrip];
        int64_t errX = j.errX0, sx = j.sx0;
        for (int x0 = 0; x0 < j.cw; x0 += kStrip) {
            const int n = std::min(kStrip, j.cw - x0);
            for (int i = 0; i < n; ++i) {
                cols[i] = static_cast<int32_t>(j.mirrorX ? j.srcW - 1 - sx : sx);
                Advance(&errX, &sx, j.stepX);
            }
            Strip(j, cols, n, j.dst + static_cast<ptrdiff_t>(x0) * sizeof(D));
        }
    }

    // Every line of the strip in turn: draw(dLine, srcRow) for a line from
    // a new source line; a plain copy repeats the line above when its
    // source line is the same.
    template <class F>
    static void EachLine(const ScaledJob& j, uint8_t* dst, int n, F draw) {
        int64_t errY = j.errY0, sy = j.sy0, prevRow = -1;
        uint8_t* dLine = dst;
        for (int row = 0; row < j.ch; ++row, dLine += j.dstPitch) {
            const int64_t srcRow = j.mirrorY ? j.srcH - 1 - sy : sy;
            if (L::kPlainCopy && !L::kTrans && srcRow == prevRow) {
                CopyLine(dLine, dLine - j.dstPitch, static_cast<size_t>(n) * sizeof(D));
            } else {
                draw(dLine, srcRow);
                prevRow = srcRow;
            }
            Advance(&errY, &sy, j.stepY);
        }
    }

    // All lines of the n destination columns from dst on, which sample cols.
    static void Strip(const ScaledJob& j, const int32_t* cols, int n, uint8_t* dst) {
        const Ctx& c = *j.ctx;
        Spacing sp;
        if constexpr (kGather) {
            sp = FindSpacing(cols, n);
            // Worth its search only where a line has more than one group
            // left to gather.
            const int gathered = sp.stride ? sp.lead : n;
            if (L::kKind == KIND_COLOR32 && !L::kTrans && UseAvx2() && gathered >= 16)
                sp.group = FindGroup(cols, n);
        }
#if defined(QV_BLIT_AVX2)
        if constexpr (kGather && L::kKind == KIND_COLOR32 && !L::kTrans) {
            // Where the columns go in groups, every line is permutes alone,
            // worked out here once for all of them.
            if (sp.group && j.srcW >= 8) {
                avx2::PermutePlan plan;
                avx2::BuildPermutePlan(&plan, cols, n, sp.group, j.srcW);
                EachLine(j, dst, n, [&](uint8_t* dLine, int64_t srcRow) {
                    avx2::PermuteLine(
                        reinterpret_cast<uint32_t*>(dLine),
                        reinterpret_cast<const uint32_t*>(j.src + srcRow * j.srcPitch), plan);
                });
                return;
            }
        }
#endif
        EachLine(j, dst, n, [&](uint8_t* dLine, int64_t srcRow) {
            D* d = reinterpret_cast<D*>(dLine);
            const S* s = reinterpret_cast<const S*>(j.src + srcRow * j.srcPitch);
            if constexpr (kGather) {
                GatherRow(d, s, cols, n, sp, j.srcW, c);
            } else {
                const uint8_t* g = L::kGraph ? j.graph + srcRow * j.graphPitch : nullptr;
                for (int i = 0; i < n; ++i) {
                    const int32_t col = cols[i];
                    L::Pixel(d + i, s[col], L::kGraph ? g[col] : 0, c);
                }
            }
        });
    }
};

struct SpanJob {
    uint8_t* dst;  // first pixel of the span
    int n;
    int64_t u, v, du, dv;  // 14.18 texture position of the first pixel and steps
    const uint8_t* src;
    int srcPitch;
    const uint8_t* graph;
    int graphPitch;
    const Ctx* ctx;
};

template <class L>
struct SpanLoop {
    static void Run(const SpanJob& j) {
        using D = typename L::D;
        using S = typename L::S;
        const Ctx& c = *j.ctx;
        D* d = reinterpret_cast<D*>(j.dst);
        int64_t u = j.u, v = j.v;
        for (int i = 0; i < j.n; ++i, u += j.du, v += j.dv) {
            const int64_t col = u >> 18, row = v >> 18;
            const S* s = reinterpret_cast<const S*>(j.src + row * j.srcPitch);
            L::Pixel(d + i, s[col], L::kGraph ? j.graph[row * j.graphPitch + col] : 0, c);
        }
    }
};

using ScaledFn = void (*)(const ScaledJob&);
using SpanFn = void (*)(const SpanJob&);
constexpr auto kScaledLoops =
    MakeLeafTable<ScaledLoop, ScaledFn>(std::make_integer_sequence<int, kLeafCount>{});
constexpr auto kSpanLoops =
    MakeLeafTable<SpanLoop, SpanFn>(std::make_integer_sequence<int, kLeafCount>{});

using i128 = __int128;

i128 FloorDiv(i128 a, i128 b) {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
i128 CeilDiv(i128 a, i128 b) {
    return -FloorDiv(-a, b);
}

// Narrows [lo, hi] to the i where 0 <= f0 + i * df < limit.
void KeepInside(i128 f0, i128 df, i128 limit, i128* lo, i128* hi) {
    if (df == 0) {
        if (f0 < 0 || f0 >= limit) *hi = *lo - 1;
        return;
    }
    if (df > 0) {
        *lo = std::max(*lo, CeilDiv(-f0, df));
        *hi = std::min(*hi, FloorDiv(limit - 1 - f0, df));
    } else {
        *hi = std::min(*hi, FloorDiv(-f0, df));
        *lo = std::max(*lo, CeilDiv(limit - 1 - f0, df));
    }
}

struct Vertex {
    int64_t x, y;    // whole pixels
    int64_t fx;      // 14.18 x at the pixel centre
    int64_t fu, fv;  // 14.18 texture coordinates
};

// Puts three vertices in order of key, keeping the given order among equal
// keys (std::stable_sort would ask the heap for a buffer on every draw).
template <class Key>
void SortThree(Vertex v[3], Key key) {
    for (int i = 1; i < 3; ++i)
        for (int k = i; k > 0 && key(v[k]) < key(v[k - 1]); --k) std::swap(v[k], v[k - 1]);
}

// Stretches all of src onto {x1, y1, x2, y2} (x2 < x1 or y2 < y1 mirrors),
// clipped to area (within dst, non-inverted).
int DrawScaled(MEMIMG* dst, MEMIMG* src, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
               const QvRect& area, const BlitParams& p) {
    bool mirrorX = false, mirrorY = false;
    if (x2 < x1) {
        std::swap(x1, x2);
        mirrorX = true;
    }
    if (y2 < y1) {
        std::swap(y1, y2);
        mirrorY = true;
    }
    const int64_t w = x2 - x1, h = y2 - y1;
    if (w == src->width && h == src->height && !mirrorX && !mirrorY)
        return DrawUnscaled(dst, src, x1, y1, area, p);
    int leaf;
    Ctx ctx;
    const Choice choice = ChooseLeaf(dst, src, p, false, &leaf, &ctx);
    if (choice != Choice::kDraw) return choice == Choice::kNothing ? 0 : -1;
    const ScaledFn loop = kScaledLoops.fn[leaf];
    if (!loop) return -1;
    if (w == 0 || h == 0 || src->width <= 0 || src->height <= 0) return 0;
    const int64_t stepX = w * 65536 / src->width, stepY = h * 65536 / src->height;
    // A scale below 1/65536 has no step; there is nothing sensible to draw.
    if (stepX == 0 || stepY == 0) return 0;
    int64_t r[4] = {x1, y1, x2, y2};
    ClampRect64(r, area);
    int64_t cw = r[2] - r[0], ch = r[3] - r[1];
    const int64_t offX = r[0] - x1, offY = r[1] - y1;
    if (cw <= 0 || ch <= 0) return 0;
    // Rounded-down steps can carry the last destination pixels of very wide
    // sources past the source's end; those pixels are not drawn.
    cw = std::min(cw, (src->width * stepX + 65535) / 65536 - offX);
    ch = std::min(ch, (src->height * stepY + 65535) / 65536 - offY);
    if (cw <= 0 || ch <= 0) return 0;
    const MEMIMG* graph = p.blendGraph;
    ScaledJob j{};
    j.dst = MemImgLine(dst, static_cast<int>(r[1])) +
            static_cast<ptrdiff_t>(r[0]) * dst->format->bytesPerPixel;
    j.dstPitch = dst->pitch;
    j.src = static_cast<const uint8_t*>(src->pixels);
    j.srcPitch = src->pitch;
    j.srcW = src->width;
    j.srcH = src->height;
    if (graph) {
        j.graph = static_cast<const uint8_t*>(graph->pixels);
        j.graphPitch = graph->pitch;
    }
    j.cw = static_cast<int>(cw);
    j.ch = static_cast<int>(ch);
    j.stepX = stepX;
    j.stepY = stepY;
    j.sx0 = offX * 65536 / stepX;
    j.errX0 = stepX - (offX * 65536) % stepX;
    j.sy0 = offY * 65536 / stepY;
    j.errY0 = stepY - (offY * 65536) % stepY;
    j.mirrorX = mirrorX;
    j.mirrorY = mirrorY;
    j.ctx = &ctx;
    loop(j);
    MemImgPixelsChanged(dst);
    return 0;
}

}  // namespace
}  // namespace blit

int DrawMemImgScaled(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, const QvRect* dest,
                     const BlitParams& p) {
    using namespace blit;
    if (!dest || !Created(dst) || !Created(src)) return -1;
    QvRect area = ClipArea(dst, p.clip);
    int64_t x1 = dest->left, y1 = dest->top, x2 = dest->right, y2 = dest->bottom;
    if (srcRect) {
        const int64_t srcW = int64_t{srcRect->right} - srcRect->left,
                      srcH = int64_t{srcRect->bottom} - srcRect->top;
        if (srcW <= 0 || srcH <= 0) return -1;
        // The whole image scaled by dest size / srcRect size, placed so that
        // srcRect lands on dest. From int edges no product leaves 64 bits;
        // an edge past int (rectangles are int everywhere else) has no loop.
        auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        const int64_t dw = x2 - x1, dh = y2 - y1;
        const int64_t gx1 = x1 - srcRect->left * dw / srcW;
        const int64_t gy1 = y1 - srcRect->top * dh / srcH;
        if (!fits(gx1) || !fits(gy1)) return -1;
        const int64_t gx2 = gx1 + src->width * dw / srcW;
        const int64_t gy2 = gy1 + src->height * dh / srcH;
        if (!fits(gx2) || !fits(gy2)) return -1;
        // A mirrored dest covers the same pixels as its ordered corners.
        const int64_t r[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                              std::max(y1, y2)};
        area = NarrowArea(area, r);
        x1 = gx1;
        y1 = gy1;
        x2 = gx2;
        y2 = gy2;
    }
    return DrawScaled(dst, src, x1, y1, x2, y2, area, p);
}

int DrawMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const int triangle[3][4],
                       const BlitParams& p) {
    using namespace blit;
    if (!triangle) return -1;
    int leaf;
    Ctx ctx;
    const Choice choice = ChooseLeaf(dst, src, p, false, &leaf, &ctx);
    if (choice != Choice::kDraw) return choice == Choice::kNothing ? 0 : -1;
    const SpanFn fn = kSpanLoops.fn[leaf];
    if (!fn) return -1;
    if (src->width <= 0 || src->height <= 0) return 0;

    Vertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i].x = triangle[i][0];
        v[i].y = triangle[i][1];
        v[i].fx = v[i].x * 0x40000 + 0x20000;
        v[i].fu = int64_t{triangle[i][2]} * 0x40000;
        v[i].fv = int64_t{triangle[i][3]} * 0x40000;
    }
    Vertex byX[3] = {v[0], v[1], v[2]}, byY[3] = {v[0], v[1], v[2]};
    SortThree(byX, [](const Vertex& a) { return a.x; });
    SortThree(byY, [](const Vertex& a) { return a.y; });

    // Texture gradients from the x-ordered vertices. The whole-pixel
    // differences of 14.18 values at pixel centres are exact.
    const Vertex &A = byX[0], &B = byX[1], &C = byX[2];
    const i128 dx1 = B.x - A.x, dy1 = B.y - A.y, du1 = (B.fu - A.fu) / 0x40000,
               dv1 = (B.fv - A.fv) / 0x40000;
    const i128 dx2 = C.x - A.x, dy2 = C.y - A.y, du2 = (C.fu - A.fu) / 0x40000,
               dv2 = (C.fv - A.fv) / 0x40000;
    const i128 det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return 0;
    const double dd = static_cast<double>(det);
    const double grads[4] = {static_cast<double>(du2 * dy1 - du1 * dy2) * 262144.0 / dd,
                             static_cast<double>(du1 * dx2 - du2 * dx1) * 262144.0 / dd,
                             static_cast<double>(dv2 * dy1 - dv1 * dy2) * 262144.0 / dd,
                             static_cast<double>(dv1 * dx2 - dv2 * dx1) * 262144.0 / dd};
    int64_t g[4];
    for (int i = 0; i < 4; ++i) {
        // Gradients beyond 2^62 map one destination pixel across more than
        // 2^44 source pixels: nothing of the source would show.
        if (!(std::fabs(grads[i]) < 4.6e18)) return 0;
        g[i] = static_cast<int64_t>(grads[i]);
    }
    const int64_t uPerX = g[0], uPerY = g[1], vPerX = g[2], vPerY = g[3];

    const Vertex &T = byY[0], &M = byY[1], &Bt = byY[2];
    const QvRect area = ClipArea(dst, p.clip);
    const int64_t dLong = (Bt.fx - T.fx) / (Bt.y - T.y);
    const int64_t dTop = M.y > T.y ? (M.fx - T.fx) / (M.y - T.y) : 0;
    const int64_t dBottom = Bt.y > M.y ? (Bt.fx - M.fx) / (Bt.y - M.y) : 0;
    bool otherLeft;
    if (M.y == T.y) {
        otherLeft = M.fx < T.fx;
    } else {
        const double slopeLong =
            static_cast<double>(Bt.fx - T.fx) / static_cast<double>(Bt.y - T.y);
        const double slopeTop = static_cast<double>(M.fx - T.fx) / static_cast<double>(M.y - T.y);
        otherLeft = slopeTop < slopeLong;
    }
    const int64_t yStart = std::max<int64_t>(T.y, area.top);
    const int64_t yEnd = std::min<int64_t>(Bt.y, int64_t{area.bottom} - 1);
    const i128 uLimit = i128{src->width} * 0x40000, vLimit = i128{src->height} * 0x40000;
    SpanJob span{};
    span.src = static_cast<const uint8_t*>(src->pixels);
    span.srcPitch = src->pitch;
    if (p.blendGraph) {
        span.graph = static_cast<const uint8_t*>(p.blendGraph->pixels);
        span.graphPitch = p.blendGraph->pitch;
    }
    span.du = uPerX;
    span.dv = vPerX;
    span.ctx = &ctx;
    const int db = dst->format->bytesPerPixel;
    for (int64_t y = yStart; y <= yEnd; ++y) {
        const int64_t xLong = T.fx + (y - T.y) * dLong;
        // Above the middle row the top edge bounds the row, from it on the
        // bottom edge; a flat bottom keeps the top edge to the last row.
        const int64_t xOther =
            (y < M.y || Bt.y == M.y) ? T.fx + (y - T.y) * dTop : M.fx + (y - M.y) * dBottom;
        int64_t xl = (otherLeft ? xOther : xLong) / 0x40000;
        int64_t xr = (otherLeft ? xLong : xOther) / 0x40000;
        xl = std::max<int64_t>(xl, area.left);
        xr = std::min<int64_t>(xr, int64_t{area.right} - 1);
        if (xl > xr) continue;
        const i128 u0 = i128{xl - A.x} * uPerX + i128{y - A.y} * uPerY + A.fu;
        const i128 v0 = i128{xl - A.x} * vPerX + i128{y - A.y} * vPerY + A.fv;
        i128 lo = 0, hi = xr - xl;
        KeepInside(u0, uPerX, uLimit, &lo, &hi);
        KeepInside(v0, vPerX, vLimit, &lo, &hi);
        if (lo > hi) continue;
        span.dst = MemImgLine(dst, static_cast<int>(y)) +
                   static_cast<ptrdiff_t>(xl + static_cast<int64_t>(lo)) * db;
        span.n = static_cast<int>(hi - lo + 1);
        span.u = static_cast<int64_t>(u0 + lo * uPerX);
        span.v = static_cast<int64_t>(v0 + lo * vPerX);
        fn(span);
    }
    MemImgPixelsChanged(dst);
    return 0;
}
