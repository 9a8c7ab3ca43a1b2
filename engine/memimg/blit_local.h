// The blitter leaves: one template over pixel kind, source kind, blend
// operation and modifiers gives the per-pixel arithmetic of every leaf;
// the loops of DrawMemImg, the run-code path, the scaled and the triangle
// blitter are generated from it and picked once per call from a table.
//
// Decisions where the arithmetic is open to reading:
// - White bright counts as no bright (its MulTable row is the identity, so
//   only the whole-pixel copies and the 16-bit alpha leaves notice).
// - Paletted sources have every leaf that direct sources have, the palette
//   colour standing for the source pixel (fast paths included).
// - The fast paths that work on whole pixels (half blend, saturating
//   add/sub) belong to leaves without source alpha, graph and bright only;
//   an alpha-255 pixel of an alpha leaf uses the mode's plain formula.
// - The "formula without a" of an alpha leaf is exactly the formula of the
//   same leaf without source alpha (so 16-bit BLEND_ALPHA pixels of alpha
//   255 blend through Mix64Table when there is no graph and no bright).
// - 16-bit BLEND_MUL normalises by each field's own full scale: the
//   ">> 8" that stands for the 8-bit source channel becomes ">> width" of
//   the field (5 or 6), so multiplying by a full field keeps the colour.
// - 16-bit BLEND_ADD/SUB weight a field by the graph as
//   MulTable[p][(s * g) >> 8]; with source alpha they follow the 32-bit
//   products field by field.
// - The packed ADD leaves out its last term only in the leaf with p = 255
//   and no graph, bright or alpha, and only for 32-bit pixels.
// - Byte 3 of a 32-bit destination is kept wherever a row does not say
//   otherwise.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu.h"
#include "memimg/memimg.h"
#include "memimg/memimg_local.h"

namespace blit {

// Blend operation of a leaf, after the parameter's special values.
enum class Op : int {
    kNone,       // BLEND_NONE, and BLEND_ALPHA with 255
    kAlpha,      // BLEND_ALPHA, other parameters
    kAlphaHalf,  // BLEND_ALPHA 128 without modifiers: the half blend
    kAdd,        // BLEND_ADD
    kAddFull,    // BLEND_ADD 255 without modifiers
    kAddSat,     // the same with packed saturation (g_cpu.useMmx, 32-bit)
    kSub,
    kSubFull,
    kSubSat,
    kMul,
    kCount
};

// What a leaf reads for the call.
struct Ctx {
    uint32_t palette[256];      // paletted sources: the colours, in the pixel encoding
    uint32_t key;               // colour key (index for paletted sources)
    int p;                      // blend parameter 0..255
    const int32_t* mulP;        // MulTable row p
    const int32_t* smulP;       // SignedMulTable row p at column 0
    const uint8_t* mix;         // Mix64Table block of p / 4
    const int32_t* bright[3];   // MulTable rows of the bright blue, green, red
    const uint8_t* graphTable;  // BlendGraphTable
};

inline constexpr int kLeafCount = 2 * 2 * static_cast<int>(Op::kCount) * 2 * 2 * 2 * 2;

constexpr int LeafIndex(int kind, bool pal, Op op, bool graph, bool bright, bool alpha,
                        bool trans) {
    return (((((kind * 2 + pal) * static_cast<int>(Op::kCount) + static_cast<int>(op)) * 2 +
              graph) *
                 2 +
             bright) *
                2 +
            alpha) *
               2 +
           trans;
}

struct LeafCfg {
    int kind;
    bool pal;
    Op op;
    bool graph, bright, alpha, trans;
};

constexpr LeafCfg DecodeLeaf(int i) {
    LeafCfg c{};
    c.trans = i & 1;
    i >>= 1;
    c.alpha = i & 1;
    i >>= 1;
    c.bright = i & 1;
    i >>= 1;
    c.graph = i & 1;
    i >>= 1;
    c.op = static_cast<Op>(i % static_cast<int>(Op::kCount));
    i /= static_cast<int>(Op::kCount);
    c.pal = i & 1;
    c.kind = i >> 1;
    return c;
}

constexpr bool IsFastOp(Op op) {
    return op == Op::kAlphaHalf || op == Op::kAddFull || op == Op::kAddSat || op == Op::kSubFull ||
           op == Op::kSubSat;
}

constexpr bool LeafExists(const LeafCfg& c) {
    if (c.pal && c.alpha) return false;
    if (IsFastOp(c.op) && (c.graph || c.bright || c.alpha)) return false;
    if ((c.op == Op::kAddSat || c.op == Op::kSubSat) && c.kind != KIND_COLOR32) return false;
    return true;
}

template <int Kind, bool Pal, Op O, bool G, bool B, bool A, bool T>
struct Leaf {
    using D = std::conditional_t<Kind == KIND_COLOR16, uint16_t, uint32_t>;
    using S = std::conditional_t<Pal, uint8_t, std::conditional_t<A, uint32_t, D>>;
    static constexpr int kKind = Kind;
    static constexpr bool kPal = Pal, kGraph = G, kBright = B, kAlpha = A, kTrans = T;
    static constexpr Op kOp = O;
    // Leaves that copy without modifiers, and unscaled-parameter subtract,
    // step the scaled blitter's error while it is below zero, the others
    // while it is at or below.
    static constexpr bool kStrictStep = !G && !B && !A && (O == Op::kNone || O == Op::kSubFull);
    // A plain copy: whole pixels, no arithmetic.
    static constexpr bool kPlainCopy = O == Op::kNone && !G && !B && !A;

    // Field layout: blue, green, red.
    static constexpr int kShift[3] = {0, Kind == KIND_COLOR16 ? 5 : 8,
                                      Kind == KIND_COLOR16 ? 11 : 16};
    static constexpr int kWidth[3] = {Kind == KIND_COLOR16 ? 5 : 8, Kind == KIND_COLOR16 ? 6 : 8,
                                      Kind == KIND_COLOR16 ? 5 : 8};

    // The colour of a source pixel (palette entry, or the pixel without its
    // alpha for 16-bit alpha sources) and its alpha.
    static inline uint32_t Colour(S raw, const Ctx& c) {
        if constexpr (Pal)
            return c.palette[raw];
        else if constexpr (A && Kind == KIND_COLOR16)
            return raw & 0xFFFFu;
        else
            return raw;
    }
    static inline int AlphaOf(S raw) {
        if constexpr (!A)
            return 255;
        else if constexpr (Kind == KIND_COLOR16)
            return (raw >> 16) & 0xFF;
        else
            return static_cast<int>(raw >> 24);
    }
    static inline bool IsKey(S raw, const Ctx& c) {
        if constexpr (Pal)
            return raw == c.key;
        else if constexpr (Kind == KIND_COLOR16)
            return raw == (c.key & 0xFFFFu);
        else
            return Key32Matches(raw, c.key);
    }

    template <bool UA>
    static inline int Channel(int ci, int s, int d, int a, int g, const Ctx& c) {
        constexpr bool k16 = Kind == KIND_COLOR16;
        const int width = kWidth[ci];
        if constexpr (O == Op::kNone) {
            if constexpr (UA && G)
                return (d * 65536 + (s - d) * g * a) >> 16;
            else if constexpr (UA)
                return (d * 256 + (s - d) * a) >> 8;
            else if constexpr (G)
                return (d * 256 + (s - d) * g) >> 8;
            else
                return s;
        } else if constexpr (O == Op::kAlpha || O == Op::kAlphaHalf) {
            if constexpr (UA && G) {
                return static_cast<int>((static_cast<int64_t>(d) * (int64_t{1} << 24) +
                                         static_cast<int64_t>(s - d) * c.p * g * a) >>
                                        24);
            } else if constexpr (UA) {
                return (d * 65536 + (s - d) * c.p * a) >> 16;
            } else if constexpr (G) {
                return (d * 65536 + (s - d) * c.p * g) >> 16;
            } else if constexpr (k16 && B) {
                return d + c.smulP[s - d];
            } else if constexpr (k16) {
                return c.mix[s * 64 + d];
            } else {
                return (d * 256 + (s - d) * c.p) >> 8;
            }
        } else if constexpr (O == Op::kMul) {
            const int n = k16 ? width : 8;
            if constexpr (UA && G)
                return static_cast<int>((static_cast<uint64_t>(s) * a * g * d) >> (16 + n));
            else if constexpr (UA)
                return (s * a * d) >> (8 + n);
            else if constexpr (G)
                return (s * g * d) >> (8 + n);
            else
                return (s * d) >> n;
        } else {
            // ADD and SUB: the scaled source s'.
            if constexpr (UA && G)
                return static_cast<int>((static_cast<uint32_t>(s) * a * g * c.p) >> 24);
            else if constexpr (UA)
                return (s * a * c.p) >> 16;
            else if constexpr (G && k16)
                return c.mulP[(s * g) >> 8];
            else if constexpr (G)
                return (s * g * c.p) >> 16;
            else if constexpr (O == Op::kAddFull || O == Op::kSubFull)
                return s;
            else
                return c.mulP[s];
        }
    }

    // Draws one source colour onto *d; UA says whether the a factor applies.
    template <bool UA>
    static inline void Apply(D* dp, uint32_t colour, int a, uint8_t graphPix, const Ctx& c) {
        constexpr bool k16 = Kind == KIND_COLOR16;
        if constexpr (O == Op::kNone && !UA && !G && !B) {
            *dp = static_cast<D>(colour);
            return;
        } else if constexpr (O == Op::kAlphaHalf) {
            if constexpr (k16)
                *dp = static_cast<D>(((colour >> 1) & 0x7BEFu) + ((*dp >> 1) & 0x7BEFu));
            else
                *dp = ((colour >> 1) & 0x007F7F7Fu) + ((*dp >> 1) & 0x007F7F7Fu);
            return;
        } else if constexpr (O == Op::kAddSat || O == Op::kSubSat) {
            uint32_t out = 0;
            const uint32_t dv = *dp;
            for (int i = 0; i < 32; i += 8) {
                const int sb = (colour >> i) & 0xFF, db = (dv >> i) & 0xFF;
                int v = O == Op::kAddSat ? db + sb : db - sb;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                out |= static_cast<uint32_t>(v) << i;
            }
            *dp = out;
            return;
        } else {
            const int g = G ? c.graphTable[graphPix] : 0;
            const uint32_t dv = *dp;
            int f[3];
            for (int ci = 0; ci < 3; ++ci) {
                const int mask = (1 << kWidth[ci]) - 1;
                int s = static_cast<int>((colour >> kShift[ci]) & mask);
                if constexpr (B) s = c.bright[ci][s];
                const int d = static_cast<int>((dv >> kShift[ci]) & mask);
                f[ci] = Channel<UA>(ci, s, d, a, g, c);
            }
            const uint32_t packed = static_cast<uint32_t>(f[0]) << kShift[0] |
                                    static_cast<uint32_t>(f[1]) << kShift[1] |
                                    static_cast<uint32_t>(f[2]) << kShift[2];
            if constexpr (O == Op::kAdd || O == Op::kAddFull) {
                if constexpr (k16) {
                    const uint32_t t = (packed & 0xF7DFu) + (dv & 0xF7DFu);
                    const uint32_t k = t & 0x10820u;
                    *dp = static_cast<D>(((t | (k - (k >> 5))) & 0xFFFFu) |
                                         ((dv | packed) & 0x0820u));
                } else {
                    const uint32_t t = (packed & 0x00FEFEFFu) + (dv & 0x00FEFEFFu);
                    const uint32_t k = t & 0x01010100u;
                    uint32_t r = t | (k - (k >> 8));
                    if constexpr (O != Op::kAddFull) r |= (dv | packed) & 0x00010100u;
                    *dp = r;
                }
            } else if constexpr (O == Op::kSub || O == Op::kSubFull) {
                if constexpr (k16) {
                    const uint32_t t = (dv | 0x10820u) - (packed & 0xF7DFu);
                    const uint32_t k = t & 0x10820u;
                    *dp = static_cast<D>(t & (k - (k >> 5)) & 0xFFFFu);
                } else {
                    const uint32_t t = (dv | 0x01010100u) - (packed & 0xFEFEFEFFu);
                    const uint32_t k = t & 0x01010100u;
                    *dp = t & (k - (k >> 8));
                }
            } else {
                if constexpr (k16)
                    *dp = static_cast<D>(packed);
                else
                    *dp = (dv & 0xFF000000u) | packed;
            }
        }
    }

    // One source pixel with the transparency rules.
    static inline void Pixel(D* dp, S raw, uint8_t graphPix, const Ctx& c) {
        if constexpr (A) {
            const int a = AlphaOf(raw);
            const uint32_t colour = Colour(raw, c);
            if constexpr (T) {
                if (a == 0) {
                    // BLEND_MUL draws alpha-0 pixels as black instead of
                    // skipping them.
                    if constexpr (O == Op::kMul) Apply<true>(dp, colour, 0, graphPix, c);
                    return;
                }
                if (a == 255) {
                    Apply<false>(dp, colour, 255, graphPix, c);
                    return;
                }
            }
            Apply<true>(dp, colour, a, graphPix, c);
        } else {
            if constexpr (T) {
                if (IsKey(raw, c)) return;
            }
            Apply<false>(dp, Colour(raw, c), 255, graphPix, c);
        }
    }
};

// Everything a loop needs about one draw.
struct Job {
    uint8_t* dst;  // first destination pixel
    int dstPitch;
    const uint8_t* src;  // first source pixel (DrawMemImg), or the source's pixels
    int srcPitch;
    const uint8_t* graph;  // first blend-graph pixel, or the graph's pixels; may be null
    int graphPitch;
    int w, h;             // pixels per line, lines
    const uint8_t* runs;  // run codes (run path)
    int runX, runY;       // run path: the window's corner in the source
    bool runWhole;        // run path: the window spans whole lines
    Ctx* ctx;
};

// Whether img is a record CreateMemImg made (and FreeMemImg did not undo).
inline bool Created(const MEMIMG* img) {
    return img && img->initMark == MEMIMG_MARK;
}

// What ChooseLeaf found for a call.
enum class Choice {
    kDraw,     // *leaf and *ctx describe the draw
    kNothing,  // valid, but the blend parameter makes it invisible
    kRefused,  // no loop fits the images and parameters
};

// Selection shared by the blitters. fastPaths allows the half blend and the
// packed-saturation leaves. The leaf it gives may have no loop (an empty slot
// of the tables), which the caller refuses.
Choice ChooseLeaf(const MEMIMG* dst, const MEMIMG* src, const BlitParams& p, bool fastPaths,
                  int* leaf, Ctx* ctx);

// The clip area of a draw on dst: clip cut to dst's bounds, never inverted.
QvRect ClipArea(const MEMIMG* dst, const QvRect& clip);

// ClampRectToArea on 64-bit edges (positions plus sizes may exceed int).
// Returns the clipped width and height through the rect; area must be
// non-inverted.
void ClampRect64(int64_t r[4], const QvRect& area);

// area narrowed to the 64-bit rectangle r (non-inverted); empty areas keep
// right == left or bottom == top.
QvRect NarrowArea(const QvRect& area, const int64_t r[4]);

// Draws all of src with its corner at (x, y), clipped to area (within dst,
// non-inverted), through the unscaled loops. The caller has checked the
// images; returns 0 or -1 as DrawMemImg does.
int DrawUnscaled(MEMIMG* dst, MEMIMG* src, int64_t x, int64_t y, const QvRect& area,
                 const BlitParams& p);

// Builds a table of loop functions for every leaf that exists; the other
// slots stay null, and the callers refuse a call that would land there.
template <template <class> class Loop, class Fn, int... I>
constexpr auto MakeLeafTable(std::integer_sequence<int, I...>) {
    struct Table {
        Fn fn[sizeof...(I)];
    };
    return Table{{([]() -> Fn {
        constexpr LeafCfg c = DecodeLeaf(I);
        if constexpr (LeafExists(c)) {
            return &Loop<Leaf<c.kind, c.pal, c.op, c.graph, c.bright, c.alpha, c.trans>>::Run;
        } else {
            return nullptr;
        }
    }())...}};
}

}  // namespace blit
