// DrawMemImg: unscaled draws, through the per-pixel leaves or the run-code
// path, and the leaf selection the other blitters share.
#include <algorithm>
#include <utility>

#include "memimg/blit_local.h"
#include "memimg/blit_simd.h"

namespace blit {

namespace {

void EnsureBlendTables() {
    // Drawing before the display built the tables would blend with zeros.
    if (MulTable[255 * 256 + 255] != 255) BuildBlendTables();
}

template <class L>
struct RowLoop {
    static void Run(const Job& j) {
        using D = typename L::D;
        using S = typename L::S;
        const Ctx& c = *j.ctx;
#if defined(QV_BLIT_AVX2)
        if constexpr (kKeyCopy<L>) {
            if (UseAvx2() && j.w >= 32 / static_cast<int>(sizeof(D))) {
                avx2::KeyCopyRect<D>(j.dst, j.dstPitch, j.src, j.srcPitch, j.w, j.h, c.key);
                return;
            }
        }
#endif
        for (int y = 0; y < j.h; ++y) {
            D* d = reinterpret_cast<D*>(j.dst + static_cast<ptrdiff_t>(y) * j.dstPitch);
            const S* s = reinterpret_cast<const S*>(j.src + static_cast<ptrdiff_t>(y) * j.srcPitch);
            const uint8_t* g =
                L::kGraph ? j.graph + static_cast<ptrdiff_t>(y) * j.graphPitch : nullptr;
            if constexpr (L::kPlainCopy && !L::kTrans && !L::kPal) {
                memcpy(d, s, static_cast<size_t>(j.w) * sizeof(D));
            } else {
                int x = RowKernel<L>::Run(d, s, j.w, c);
                for (; x < j.w; ++x) L::Pixel(d + x, s[x], L::kGraph ? g[x] : 0, c);
            }
        }
    }
};

template <class L>
struct RunLoop {
    using D = typename L::D;
    using S = typename L::S;

    // Runs whose copy class moves whole source pixels: plain copies, and
    // alpha-255 pixels of 32-bit alpha sources (byte 3 included).
    static constexpr bool kCopyRuns = L::kOp == Op::kNone && !L::kGraph && !L::kBright &&
                                      !L::kPal && (!L::kAlpha || L::kKind == KIND_COLOR32);
    // Blend runs with a packed kernel for every length.
    static constexpr bool kAlphaRuns =
        L::kOp == Op::kNone && !L::kGraph && !L::kBright && L::kAlpha && L::kKind == KIND_COLOR32;

    // One run of n pixels of class cls.
    static inline void Span(int cls, D* dr, const S* sr, const uint8_t* gr, int n, const Ctx& c) {
        if (cls == RUN_COPY) {
            if constexpr (kCopyRuns) {
                CopyPixels<sizeof(D)>(dr, sr, n);
            } else {
                // The row kernel of the leaf gives the same result on a run
                // without key pixels.
                for (int i = RowKernel<L>::Run(dr, sr, n, c); i < n; ++i)
                    L::template Apply<false>(dr + i, L::Colour(sr[i], c), 255,
                                             L::kGraph ? gr[i] : 0, c);
            }
        } else if (cls == RUN_SKIP) {
            // Alpha-0 pixels blacken under BLEND_MUL, exactly as on the
            // per-pixel path.
            if constexpr (L::kOp == Op::kMul && L::kAlpha) {
                for (int i = 0; i < n; ++i)
                    L::template Apply<true>(dr + i, L::Colour(sr[i], c), 0, L::kGraph ? gr[i] : 0,
                                            c);
            }
        } else {
#if defined(__SSE2__)
            if constexpr (kAlphaRuns) {
                simd::AlphaRun32(dr, sr, n);
                return;
            }
#endif
            for (int i = RowKernel<L>::Run(dr, sr, n, c); i < n; ++i)
                L::template Apply<true>(dr + i, L::Colour(sr[i], c), L::AlphaOf(sr[i]),
                                        L::kGraph ? gr[i] : 0, c);
        }
    }

    // Draws the window [runX, runX + w) x [runY, runY + h) of the source
    // through its run codes; runs are cut to the window.
    static void Run(const Job& j) {
        const Ctx& c = *j.ctx;
        const uint8_t* code = j.runs;
        for (int y = 0; y < j.runY; ++y)
            while (*code++ != RUN_END) {
            }
        if constexpr (kKeyCopy<L>) {
#if defined(QV_BLIT_AVX2)
            if (UseAvx2()) {
                avx2::KeyCopyRuns<D>(j.dst, j.dstPitch, j.src, j.srcPitch, code, j.runX, j.w, j.h,
                                     j.runWhole);
                return;
            }
#endif
            KeyCopyRuns<D>(j.dst, j.dstPitch, j.src, j.srcPitch, code, j.runX, j.w, j.h,
                           j.runWhole);
            return;
        }
#if defined(__SSE2__)
        if constexpr (kAlphaRuns) {
#if defined(QV_BLIT_AVX2)
            if (UseAvx2()) {
                avx2::AlphaRuns(j.dst, j.dstPitch, j.src, j.srcPitch, code, j.runX, j.w, j.h,
                                j.runWhole);
                return;
            }
#endif
            AlphaRuns(j.dst, j.dstPitch, j.src, j.srcPitch, code, j.runX, j.w, j.h, j.runWhole);
            return;
        }
#endif
        const int left = j.runX, right = j.runX + j.w;
        for (int y = 0; y < j.h; ++y) {
            D* d = reinterpret_cast<D*>(j.dst + static_cast<ptrdiff_t>(y) * j.dstPitch) - left;
            const S* s = reinterpret_cast<const S*>(j.src + static_cast<ptrdiff_t>(y) * j.srcPitch);
            const uint8_t* g =
                L::kGraph ? j.graph + static_cast<ptrdiff_t>(y) * j.graphPitch : nullptr;
            if (j.runWhole) {
                for (uint8_t cb; (cb = *code++) != RUN_END;) {
                    const int n = (cb & 63) + 1;
                    Span(cb & 0xC0, d, s, g, n, c);
                    d += n;
                    s += n;
                    if constexpr (L::kGraph) g += n;
                }
                continue;
            }
            int x = 0;
            for (uint8_t cb; (cb = *code++) != RUN_END;) {
                const int from = x > left ? x : left;
                x += (cb & 63) + 1;
                const int n = (x < right ? x : right) - from;
                if (n > 0)
                    Span(cb & 0xC0, d + from, s + from, L::kGraph ? g + from : nullptr, n, c);
            }
        }
    }
};

using LoopFn = void (*)(const Job&);
constexpr auto kRowLoops =
    MakeLeafTable<RowLoop, LoopFn>(std::make_integer_sequence<int, kLeafCount>{});
constexpr auto kRunLoops =
    MakeLeafTable<RunLoop, LoopFn>(std::make_integer_sequence<int, kLeafCount>{});

// Whether v is not a multiple of a pixel's size. Pixels of 2 and 4 bytes
// are tested with a mask: a division per draw shows with small sprites.
inline bool Misaligned(uintptr_t v, int bytes) {
    if (bytes == 2 || bytes == 4) return (v & static_cast<uintptr_t>(bytes - 1)) != 0;
    return v % static_cast<uintptr_t>(bytes) != 0;
}

}  // namespace

Choice ChooseLeaf(const MEMIMG* dst, const MEMIMG* src, const BlitParams& bp, bool fastPaths,
                  int* leaf, Ctx* ctx) {
    if (!Created(dst) || !Created(src)) return Choice::kRefused;
    if (!dst->pixels || !src->pixels) return Choice::kRefused;
    if (src->pixelKind != dst->pixelKind || dst->paletted || dst->hasAlpha) return Choice::kRefused;
    const int kind = dst->pixelKind;
    if (kind != KIND_COLOR16 && kind != KIND_COLOR32) return Choice::kRefused;
    // The loops address pixels as whole 16- or 32-bit values.
    const int dBytes = dst->format->bytesPerPixel, sBytes = src->format->bytesPerPixel;
    if (Misaligned(reinterpret_cast<uintptr_t>(dst->pixels) | static_cast<uintptr_t>(dst->pitch),
                   dBytes) ||
        Misaligned(reinterpret_cast<uintptr_t>(src->pixels) | static_cast<uintptr_t>(src->pitch),
                   sBytes))
        return Choice::kRefused;
    if (bp.blendMode < BLEND_NONE || bp.blendMode > BLEND_MUL) return Choice::kRefused;
    const MEMIMG* graph = bp.blendGraph;
    const bool G = graph != nullptr;
    // A blend graph is read at every source position, so it must cover the
    // source.
    if (G && (graph->initMark != MEMIMG_MARK || graph->pixelKind != KIND_GRAY8 || !graph->pixels ||
              graph->width < src->width || graph->height < src->height))
        return Choice::kRefused;
    EnsureBlendTables();
    const int p = std::clamp(bp.blendParam, 0, 255);
    const bool B = !(bp.bright[0] == 255 && bp.bright[1] == 255 && bp.bright[2] == 255);
    const bool pal = src->paletted != 0;
    const bool A = src->hasAlpha && !pal;
    const bool plain = !G && !B && !A;
    Op op = Op::kNone;
    switch (bp.blendMode) {
        case BLEND_NONE:
            op = Op::kNone;
            break;
        case BLEND_ALPHA:
            if (p == 0) return Choice::kNothing;
            op = p == 255                           ? Op::kNone
                 : (p == 128 && fastPaths && plain) ? Op::kAlphaHalf
                                                    : Op::kAlpha;
            break;
        case BLEND_ADD:
        case BLEND_SUB: {
            if (p == 0) return Choice::kNothing;
            const bool add = bp.blendMode == BLEND_ADD;
            if (p == 255 && plain) {
                const bool sat = fastPaths && g_cpu.useMmx && kind == KIND_COLOR32;
                op = add ? (sat ? Op::kAddSat : Op::kAddFull) : (sat ? Op::kSubSat : Op::kSubFull);
            } else {
                op = add ? Op::kAdd : Op::kSub;
            }
            break;
        }
        default:
            op = Op::kMul;
            break;
    }
    // A combination without a leaf has no loop in the tables: the callers
    // refuse it when they find the empty slot.
    *leaf = LeafIndex(kind, pal, op, G, B, A, bp.transFlag != 0);
    if (pal) MemImgPaletteValues(src, ctx->palette);
    ctx->key = src->colorKey;
    ctx->p = p;
    ctx->mulP = MulRow(p);
    ctx->smulP = SignedMulRow(p);
    ctx->mix = Mix64Table + (p >> 2) * 4096;
    for (int i = 0; i < 3; ++i) ctx->bright[i] = MulRow(bp.bright[i]);
    ctx->graphTable = BlendGraphTable;
    return Choice::kDraw;
}

QvRect ClipArea(const MEMIMG* dst, const QvRect& clip) {
    QvRect a = clip;
    if (a.right < a.left) a.right = a.left;
    if (a.bottom < a.top) a.bottom = a.top;
    a.left = std::clamp(a.left, 0, dst->width);
    a.right = std::clamp(a.right, 0, dst->width);
    a.top = std::clamp(a.top, 0, dst->height);
    a.bottom = std::clamp(a.bottom, 0, dst->height);
    return a;
}

void ClampRect64(int64_t r[4], const QvRect& area) {
    if (r[0] > r[2]) r[2] = r[0];
    if (r[1] > r[3]) r[3] = r[1];
    r[3] = std::clamp<int64_t>(r[3], area.top, area.bottom);
    r[1] = std::clamp<int64_t>(r[1], area.top, area.bottom);
    r[2] = std::clamp<int64_t>(r[2], area.left, area.right);
    r[0] = std::clamp<int64_t>(r[0], area.left, area.right);
}

QvRect NarrowArea(const QvRect& area, const int64_t r[4]) {
    int64_t n[4] = {r[0], r[1], r[2], r[3]};
    ClampRect64(n, area);
    return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
            static_cast<int>(n[3])};
}

namespace {

// Whether a keyed copy of img goes faster through its run table than
// through the per-pixel kernel. The kernel takes a fixed number of steps a
// line (one per vector of pixels, key pixels included); the runs take one
// step per run plus the copying, and a run's branch depends on the image,
// so it counts as kRunCost kernel steps. Long runs of key pixels, or of
// opaque ones, favour the runs; a dithered key favours the kernel.
constexpr int kRunCost = 2;
inline bool KeyRunsPayOff(const MEMIMG* img) {
    // Lanes a vector: 16 or 32 bytes over 2- or 4-byte pixels, as shifts.
    const int lanesLog = (UseAvx2() ? 5 : 4) - (img->format->bytesPerPixel == 4 ? 2 : 1);
    const int64_t steps =
        int64_t{(img->width + (1 << lanesLog) - 1) >> lanesLog} * img->height;
    return int64_t{img->runCount} * kRunCost <= steps;
}

// The body of DrawUnscaled, inlined into DrawMemImg: a call less per draw is
// measurable with hundreds of small sprites a frame.
[[gnu::always_inline]] inline int DrawUnscaledBody(MEMIMG* dst, MEMIMG* src, int64_t x, int64_t y,
                                                   const QvRect& area, const BlitParams& p) {
    int leaf;
    Ctx ctx;
    const Choice choice = ChooseLeaf(dst, src, p, true, &leaf, &ctx);
    if (choice != Choice::kDraw) return choice == Choice::kNothing ? 0 : -1;
    const LoopFn rowLoop = kRowLoops.fn[leaf], runLoop = kRunLoops.fn[leaf];
    if (!rowLoop || !runLoop) return -1;
    int64_t r[4] = {x, y, x + src->width, y + src->height};
    ClampRect64(r, area);
    const int w = static_cast<int>(r[2] - r[0]), h = static_cast<int>(r[3] - r[1]);
    if (w <= 0 || h <= 0) return 0;
    const int offX = static_cast<int>(r[0] - x), offY = static_cast<int>(r[1] - y);
    const int db = dst->format->bytesPerPixel, sb = src->format->bytesPerPixel;
    const MEMIMG* graph = p.blendGraph;
    Job j{};
    j.dst = MemImgLine(dst, static_cast<int>(r[1])) + static_cast<ptrdiff_t>(r[0]) * db;
    j.dstPitch = dst->pitch;
    j.src = MemImgLine(src, offY) + static_cast<ptrdiff_t>(offX) * sb;
    j.srcPitch = src->pitch;
    if (graph) {
        j.graph = MemImgLine(graph, offY) + offX;
        j.graphPitch = graph->pitch;
    }
    j.w = w;
    j.h = h;
    j.ctx = &ctx;
    // The run table also serves clipped draws and source rectangles (runs
    // are cut to the window): the pixels drawn are the same as on the
    // per-pixel path.
    // A keyed plain copy takes the runs when they are long: a run costs a
    // branch that depends on the image, where the per-pixel kernels handle
    // a line in a fixed number of steps, reading every key pixel.
    // A table gone stale since the pixels last changed is built again here,
    // once, by the first keyed draw that needs it.
    if (p.transFlag && src->runCodes && !src->runsValid) RebuildMemImgRuns(src);
    const bool runs = p.transFlag && src->runsValid && src->runCodes &&
                      (!KeyCopyLeaf(leaf) || KeyRunsPayOff(src));
    if (runs) {
        // A colour key changed since the table was built would skip the
        // wrong pixels.
        if (!src->hasAlpha && src->runsKey != src->colorKey) RebuildMemImgRuns(src);
        j.runs = src->runCodes;
        j.runWhole = w == src->width;
        j.runX = offX;
        j.runY = offY;
        j.src = MemImgLine(src, offY);
        if (graph) j.graph = MemImgLine(graph, offY);
        runLoop(j);
    } else {
        rowLoop(j);
    }
    MemImgPixelsChanged(dst);
    return 0;
}

}  // namespace

int DrawUnscaled(MEMIMG* dst, MEMIMG* src, int64_t x, int64_t y, const QvRect& area,
                 const BlitParams& p) {
    return DrawUnscaledBody(dst, src, x, y, area, p);
}

}  // namespace blit

int DrawMemImg(MEMIMG* dst, MEMIMG* src, const QvRect* srcRect, int x, int y, const BlitParams& p) {
    using namespace blit;
    if (!Created(dst) || !Created(src)) return -1;
    QvRect area = ClipArea(dst, p.clip);
    int64_t ox = x, oy = y;
    if (srcRect) {
        // The whole image goes where srcRect's corner lands on (x, y), and
        // the clip is narrowed to srcRect's place there: the pixels outside
        // the image have nothing to draw, the rest keep their places.
        ox = int64_t{x} - srcRect->left;
        oy = int64_t{y} - srcRect->top;
        const int64_t r[4] = {x, y, int64_t{x} + srcRect->right - srcRect->left,
                              int64_t{y} + srcRect->bottom - srcRect->top};
        area = NarrowArea(area, r);
    }
    return DrawUnscaledBody(dst, src, ox, oy, area, p);
}
