// Packed-integer row kernels for the hottest leaves (SSE2). Each processes
// a prefix of a row, four 32-bit or eight 16-bit pixels at a time, and
// returns how many pixels it did; the scalar leaf does the rest. Results
// are bit-identical to the scalar leaf; the differential tests hold both to
// the reference model.
#pragma once

#include "memimg/blit_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_BLIT_AVX2 1
#endif

namespace blit {

// Whether the 256-bit kernels run: compiled in, and chosen for this
// processor (tests and benchmarks clear g_cpu.useAvx2 for the baseline).
inline bool UseAvx2() {
#if defined(QV_BLIT_AVX2)
    return g_cpu.useAvx2 != 0;
#else
    return false;
#endif
}

#if defined(__SSE2__)
namespace simd {

inline __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
// mask ? a : b
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Channels (d * (256 - w) + s * w) >> 8 for 8-bit channels, with w given
// per 16-bit lane (0..256); equals (d * 256 + (s - d) * w) >> 8 exactly and
// never leaves 16 bits (the sum is at most 255 * 256).
inline __m128i Mix(__m128i s, __m128i d, __m128i wLo, __m128i wHi) {
    const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(dLo, _mm_sub_epi16(k256, wLo)), _mm_mullo_epi16(sLo, wLo)),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(dHi, _mm_sub_epi16(k256, wHi)), _mm_mullo_epi16(sHi, wHi)),
        8);
    return _mm_packus_epi16(lo, hi);
}

// The whole-pixel arithmetic of a 32-bit leaf without modifiers, on four
// pixels.
template <Op O>
inline __m128i Op32(__m128i s, __m128i d, int p) {
    const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    if constexpr (O == Op::kNone) {
        return s;
    } else if constexpr (O == Op::kAlpha) {
        const __m128i w = _mm_set1_epi16(static_cast<int16_t>(p));
        return Select(byte3, d, Mix(s, d, w, w));
    } else if constexpr (O == Op::kAlphaHalf) {
        const __m128i m = _mm_set1_epi32(0x007F7F7F);
        return _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), m),
                             _mm_and_si128(_mm_srli_epi32(d, 1), m));
    } else if constexpr (O == Op::kAddSat) {
        return _mm_adds_epu8(d, s);
    } else if constexpr (O == Op::kSubSat) {
        return _mm_subs_epu8(d, s);
    } else if constexpr (O == Op::kAddFull) {
        const __m128i m = _mm_set1_epi32(0x00FEFEFF), c = _mm_set1_epi32(0x01010100);
        const __m128i t = _mm_add_epi32(_mm_and_si128(s, m), _mm_and_si128(d, m));
        const __m128i k = _mm_and_si128(t, c);
        return _mm_or_si128(t, _mm_sub_epi32(k, _mm_srli_epi32(k, 8)));
    } else {  // kSubFull
        const __m128i m = _mm_set1_epi32(0x00FEFEFF), c = _mm_set1_epi32(0x01010100);
        const __m128i t = _mm_sub_epi32(_mm_or_si128(d, c), _mm_and_si128(s, m));
        const __m128i k = _mm_and_si128(t, c);
        return _mm_and_si128(t, _mm_sub_epi32(k, _mm_srli_epi32(k, 8)));
    }
}

template <Op O, bool T>
int Direct32(uint32_t* d, const uint32_t* s, int w, const Ctx& c) {
    const __m128i keyMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i key = _mm_set1_epi32(static_cast<int>(c.key & 0x00FFFFFFu));
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i sv = Load(s + x);
        if constexpr (T) {
            const __m128i m = _mm_cmpeq_epi32(_mm_and_si128(sv, keyMask), key);
            const int bits = _mm_movemask_epi8(m);
            if (bits == 0xFFFF) continue;
            if constexpr (O == Op::kNone) {
                if (bits == 0) {
                    Store(d + x, sv);
                    continue;
                }
            }
            const __m128i dv = Load(d + x);
            Store(d + x, Select(m, dv, Op32<O>(sv, dv, c.p)));
        } else if constexpr (O == Op::kNone) {
            Store(d + x, sv);
        } else {
            Store(d + x, Op32<O>(sv, Load(d + x), c.p));
        }
    }
    return x;
}

// BLEND_NONE with a 32-bit alpha source: alpha 0 skipped and 255 copied
// under transparency, every other pixel (all pixels without it) blended.
template <bool T>
int Alpha32(uint32_t* d, const uint32_t* s, int w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i full = _mm_set1_epi32(255);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i sv = Load(s + x);
        const __m128i a = _mm_srli_epi32(sv, 24);
        __m128i m0 = zero, m255 = zero;
        if constexpr (T) {
            m0 = _mm_cmpeq_epi32(a, zero);
            m255 = _mm_cmpeq_epi32(a, full);
            const int skip = _mm_movemask_epi8(m0), copy = _mm_movemask_epi8(m255);
            if (skip == 0xFFFF) continue;
            if (copy == 0xFFFF) {
                Store(d + x, sv);
                continue;
            }
        }
        const __m128i dv = Load(d + x);
        // a in every byte of its pixel, then one 16-bit lane per channel.
        __m128i ab = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        ab = _mm_or_si128(ab, _mm_slli_epi32(ab, 16));
        const __m128i blended = Select(
            byte3, dv, Mix(sv, dv, _mm_unpacklo_epi8(ab, zero), _mm_unpackhi_epi8(ab, zero)));
        if constexpr (T)
            Store(d + x, Select(m255, sv, Select(m0, dv, blended)));
        else
            Store(d + x, blended);
    }
    return x;
}

// A blend run of BLEND_NONE from a 32-bit alpha source: every pixel takes
// the formula with its alpha (1..254), byte 3 of the destination is kept.
// Four pixels per step, then two, then one in the low lanes.
inline void AlphaRun32(uint32_t* d, const uint32_t* s, int n) {
    const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i sv = Load(s + x), dv = Load(d + x);
        const __m128i a = _mm_srli_epi32(sv, 24);
        __m128i ab = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        ab = _mm_or_si128(ab, _mm_slli_epi32(ab, 16));
        Store(d + x, Select(byte3, dv,
                            Mix(sv, dv, _mm_unpacklo_epi8(ab, zero), _mm_unpackhi_epi8(ab, zero))));
    }
    if (x + 2 <= n) {
        const __m128i sv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x));
        const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + x));
        const __m128i a = _mm_srli_epi32(sv, 24);
        __m128i ab = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        ab = _mm_or_si128(ab, _mm_slli_epi32(ab, 16));
        const __m128i wLo = _mm_unpacklo_epi8(ab, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x),
                         Select(byte3, dv, Mix(sv, dv, wLo, wLo)));
        x += 2;
    }
    for (; x < n; ++x) {
        const __m128i w = _mm_set1_epi16(static_cast<int16_t>(s[x] >> 24));
        const __m128i s16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(s[x])), zero);
        const __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d[x])), zero);
        const __m128i r = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(s16, w)),
            8);
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
        d[x] = (d[x] & 0xFF000000u) | (v & 0x00FFFFFFu);
    }
}

template <Op O, bool T>
int Direct16(uint16_t* d, const uint16_t* s, int w, const Ctx& c) {
    const __m128i key = _mm_set1_epi16(static_cast<int16_t>(c.key & 0xFFFF));
    const __m128i m = _mm_set1_epi16(0x7BEF);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i sv = Load(s + x);
        __m128i out;
        const __m128i dv = Load(d + x);
        if constexpr (O == Op::kNone)
            out = sv;
        else
            out = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(sv, 1), m),
                                _mm_and_si128(_mm_srli_epi16(dv, 1), m));
        if constexpr (T) out = Select(_mm_cmpeq_epi16(sv, key), dv, out);
        Store(d + x, out);
    }
    return x;
}

// Every second pixel: d[i] = s[2 i], four 32-bit or eight 16-bit pixels per
// step, key pixels (under T) leaving the destination. Reads s[0 .. avail);
// returns how many destination pixels it did.
template <bool T>
int Stride2_32(uint32_t* d, const uint32_t* s, int n, int avail, uint32_t key) {
    const __m128i keyMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i keyV = _mm_set1_epi32(static_cast<int>(key & 0x00FFFFFFu));
    int x = 0;
    for (; x + 4 <= n && 2 * x + 8 <= avail; x += 4) {
        const __m128 a = _mm_castsi128_ps(Load(s + 2 * x)),
                     b = _mm_castsi128_ps(Load(s + 2 * x + 4));
        const __m128i v = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        if constexpr (T)
            Store(d + x, Select(_mm_cmpeq_epi32(_mm_and_si128(v, keyMask), keyV), Load(d + x), v));
        else
            Store(d + x, v);
    }
    return x;
}

template <bool T>
int Stride2_16(uint16_t* d, const uint16_t* s, int n, int avail, uint32_t key) {
    const __m128i keyV = _mm_set1_epi16(static_cast<int16_t>(key & 0xFFFF));
    int x = 0;
    for (; x + 8 <= n && 2 * x + 16 <= avail; x += 8) {
        // The even 16-bit lanes, sign-extended so that the signed pack keeps
        // them exactly.
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(Load(s + 2 * x), 16), 16);
        const __m128i b = _mm_srai_epi32(_mm_slli_epi32(Load(s + 2 * x + 8), 16), 16);
        const __m128i v = _mm_packs_epi32(a, b);
        if constexpr (T)
            Store(d + x, Select(_mm_cmpeq_epi16(v, keyV), Load(d + x), v));
        else
            Store(d + x, v);
    }
    return x;
}

}  // namespace simd
#endif

#if defined(QV_BLIT_AVX2)
// 256-bit kernels, compiled for AVX2 and used only when the processor has
// it (UseAvx2); the baseline build stays SSE2.
namespace avx2 {

// Keyed plain copy of h lines of w pixels, w at least 16 (16-bit) or 8
// (32-bit): key pixels keep the destination. Copying a pixel twice gives
// the same result, so the last step of a line overlaps the one before it
// instead of leaving a tail, and no branch depends on the pixels.
template <class P>
__attribute__((target("avx2"))) void KeyCopyRect(uint8_t* dst, int dstPitch, const uint8_t* src,
                                                 int srcPitch, int w, int h, uint32_t key) {
    constexpr int kStep = 32 / sizeof(P);
    const __m256i k = sizeof(P) == 2 ? _mm256_set1_epi16(static_cast<int16_t>(key & 0xFFFF))
                                     : _mm256_set1_epi32(static_cast<int>(key & 0x00FFFFFFu));
    // 32-bit pixels compare without their unused byte.
    const __m256i keyMask = sizeof(P) == 2 ? _mm256_set1_epi32(-1) : _mm256_set1_epi32(0x00FFFFFF);
    const int last = w - kStep;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        P* d = reinterpret_cast<P*>(dst);
        const P* s = reinterpret_cast<const P*>(src);
        for (int x = 0;; x += kStep) {
            if (x > last) x = last;
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i key16 = _mm256_cmpeq_epi16(sv, k);
            const __m256i key32 = _mm256_cmpeq_epi32(_mm256_and_si256(sv, keyMask), k);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                                _mm256_blendv_epi8(sv, dv, sizeof(P) == 2 ? key16 : key32));
            if (x == last) break;
        }
    }
}

// The whole-pixel leaves of 32-bit direct sources without modifiers (the
// 256-bit form of simd::Op32), eight pixels per step; returns how many
// pixels it did.
template <Op O, bool T>
__attribute__((target("avx2"))) int Direct32(uint32_t* d, const uint32_t* s, int w, const Ctx& c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i keyMask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i key = _mm256_set1_epi32(static_cast<int>(c.key & 0x00FFFFFFu));
    const __m256i wt = _mm256_set1_epi16(static_cast<int16_t>(c.p));
    const __m256i wd = _mm256_set1_epi16(static_cast<int16_t>(256 - c.p));
    const __m256i m7f = _mm256_set1_epi32(0x007F7F7F);
    const __m256i mFE = _mm256_set1_epi32(0x00FEFEFF), carry = _mm256_set1_epi32(0x01010100);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        __m256i out;
        if constexpr (O == Op::kAlpha) {
            // (d * (256 - p) + s * p) >> 8 per channel, as simd::Mix.
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), wd),
                                 _mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), wt)),
                8);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), wd),
                                 _mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), wt)),
                8);
            out = _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), dv, byte3);
        } else if constexpr (O == Op::kAlphaHalf) {
            out = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(sv, 1), m7f),
                                   _mm256_and_si256(_mm256_srli_epi32(dv, 1), m7f));
        } else if constexpr (O == Op::kAddSat) {
            out = _mm256_adds_epu8(dv, sv);
        } else if constexpr (O == Op::kSubSat) {
            out = _mm256_subs_epu8(dv, sv);
        } else if constexpr (O == Op::kAddFull) {
            const __m256i t =
                _mm256_add_epi32(_mm256_and_si256(sv, mFE), _mm256_and_si256(dv, mFE));
            const __m256i k = _mm256_and_si256(t, carry);
            out = _mm256_or_si256(t, _mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)));
        } else {
            static_assert(O == Op::kSubFull);
            const __m256i t =
                _mm256_sub_epi32(_mm256_or_si256(dv, carry), _mm256_and_si256(sv, mFE));
            const __m256i k = _mm256_and_si256(t, carry);
            out = _mm256_and_si256(t, _mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)));
        }
        if constexpr (T)
            out =
                _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(_mm256_and_si256(sv, keyMask), key));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), out);
    }
    return x;
}

}  // namespace avx2
#endif

// Copies n pixels of Bytes bytes each, without a call for short runs.
template <int Bytes>
inline void CopyPixels(void* dst, const void* src, int n) {
#if defined(__SSE2__)
    const int bytes = n * Bytes;
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    if (bytes >= 128) {
        // Long runs: the C library's copy uses the widest registers there are.
        memcpy(dst, src, static_cast<size_t>(bytes));
        return;
    }
    if (bytes >= 16) {
        int i = 0;
        for (; i + 16 <= bytes; i += 16) simd::Store(d + i, simd::Load(s + i));
        if (i < bytes) simd::Store(d + bytes - 16, simd::Load(s + bytes - 16));
        return;
    }
#endif
    memcpy(dst, src, static_cast<size_t>(n) * Bytes);
}

// Moves of 16 bytes, and of 32 bytes as one 256-bit vector (which inlined
// into a function compiled for AVX2 is one load and one store) or as two
// 16-byte ones.
struct Move16 {
    typedef long long V __attribute__((vector_size(16)));
    [[gnu::always_inline]] static inline void Move(uint8_t* d, const uint8_t* s) {
        V v;
        memcpy(&v, s, 16);
        memcpy(d, &v, 16);
    }
};
struct Move32Wide {
    typedef long long V __attribute__((vector_size(32)));
    [[gnu::always_inline]] static inline void Move(uint8_t* d, const uint8_t* s) {
        V v;
        memcpy(&v, s, 32);
        memcpy(d, &v, 32);
    }
};
struct Move32Pair {
    [[gnu::always_inline]] static inline void Move(uint8_t* d, const uint8_t* s) {
        Move16::Move(d, s);
        Move16::Move(d + 16, s + 16);
    }
};

// Copies one run of bytes (a whole number of 2- or 4-byte pixels) inline:
// 32-byte moves with the last one overlapping the one before it, and two
// overlapping moves of the run's own size class below 32 bytes. A run
// costs no call and, up to 64 bytes, no loop.
template <class M32>
[[gnu::always_inline]] inline void CopyRun(uint8_t* d, const uint8_t* s, int bytes) {
    if (bytes >= 32) {
        for (int i = 0; i < bytes - 32; i += 32) M32::Move(d + i, s + i);
        M32::Move(d + bytes - 32, s + bytes - 32);
    } else if (bytes >= 16) {
        Move16::Move(d, s);
        Move16::Move(d + bytes - 16, s + bytes - 16);
    } else if (bytes >= 8) {
        uint64_t a, b;
        memcpy(&a, s, 8);
        memcpy(&b, s + bytes - 8, 8);
        memcpy(d, &a, 8);
        memcpy(d + bytes - 8, &b, 8);
    } else if (bytes >= 4) {
        uint32_t a, b;
        memcpy(&a, s, 4);
        memcpy(&b, s + bytes - 4, 4);
        memcpy(d, &a, 4);
        memcpy(d + bytes - 4, &b, 4);
    } else {
        memcpy(d, s, 2);
    }
}

// Keyed plain copy through the run codes: copy runs are moved, skip runs
// cost only their code. Lines of the window [runX, runX + w) start at
// code (already past the lines above the window).
template <class P, class M32>
[[gnu::always_inline]] inline void KeyCopyRunsBody(uint8_t* dst, int dstPitch, const uint8_t* src,
                                                   int srcPitch, const uint8_t* code, int runX,
                                                   int w, int h, bool whole) {
    constexpr int kBytes = sizeof(P);
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        if (whole) {
            int x = 0;
            for (uint8_t cb; (cb = *code++) != RUN_END;) {
                const int n = ((cb & 63) + 1) * kBytes;
                if (cb & RUN_COPY) CopyRun<M32>(dst + x, src + x, n);
                x += n;
            }
            continue;
        }
        uint8_t* d = dst - static_cast<ptrdiff_t>(runX) * kBytes;
        const int right = runX + w;
        int x = 0;
        for (uint8_t cb; (cb = *code++) != RUN_END;) {
            const int from = x > runX ? x : runX;
            x += (cb & 63) + 1;
            const int n = (x < right ? x : right) - from;
            if ((cb & RUN_COPY) && n > 0)
                CopyRun<M32>(d + from * kBytes, src + from * kBytes, n * kBytes);
        }
    }
}

// BLEND_NONE from a 32-bit alpha source through the run codes: alpha-255
// runs are moved, alpha-0 runs cost only their code, the others blend.
template <class M32>
[[gnu::always_inline]] inline void AlphaRunsBody(uint8_t* dst, int dstPitch, const uint8_t* src,
                                                 int srcPitch, const uint8_t* code, int runX, int w,
                                                 int h, bool whole) {
    const int right = whole ? 1 << 30 : runX + w;
    if (whole) runX = 0;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        uint8_t* d = dst - static_cast<ptrdiff_t>(runX) * 4;
        int x = 0;
        for (uint8_t cb; (cb = *code++) != RUN_END;) {
            const int from = x > runX ? x : runX;
            x += (cb & 63) + 1;
            const int n = (x < right ? x : right) - from;
            if (n <= 0 || cb < RUN_COPY) continue;
            if (cb < RUN_BLEND) CopyRun<M32>(d + from * 4, src + from * 4, n * 4);
#if defined(__SSE2__)
            else
                simd::AlphaRun32(reinterpret_cast<uint32_t*>(d) + from,
                                 reinterpret_cast<const uint32_t*>(src) + from, n);
#endif
        }
    }
}

inline void AlphaRuns(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch,
                      const uint8_t* code, int runX, int w, int h, bool whole) {
    AlphaRunsBody<Move32Pair>(dst, dstPitch, src, srcPitch, code, runX, w, h, whole);
}

template <class P>
void KeyCopyRuns(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, const uint8_t* code,
                 int runX, int w, int h, bool whole) {
    KeyCopyRunsBody<P, Move32Pair>(dst, dstPitch, src, srcPitch, code, runX, w, h, whole);
}

#if defined(QV_BLIT_AVX2)
namespace avx2 {
template <class P>
__attribute__((target("avx2"))) void KeyCopyRuns(uint8_t* dst, int dstPitch, const uint8_t* src,
                                                 int srcPitch, const uint8_t* code, int runX, int w,
                                                 int h, bool whole) {
    KeyCopyRunsBody<P, Move32Wide>(dst, dstPitch, src, srcPitch, code, runX, w, h, whole);
}
__attribute__((target("avx2"))) inline void AlphaRuns(uint8_t* dst, int dstPitch,
                                                      const uint8_t* src, int srcPitch,
                                                      const uint8_t* code, int runX, int w, int h,
                                                      bool whole) {
    AlphaRunsBody<Move32Wide>(dst, dstPitch, src, srcPitch, code, runX, w, h, whole);
}
// The permutes of one strip's columns, worked out once for all its lines
// (every line samples the same columns): group k stores 8 lanes at k * g,
// gathered by idx[k] from the 8 source pixels at lo[k]. The groups after
// `full` end within 8 pixels of the line's end and store through a mask,
// so a whole line needs no pixel-by-pixel tail.
struct PermutePlan {
    static constexpr int kMax = 256;  // strips of up to 1024 columns, groups of 4 or more
    int n = 0, g = 0, full = 0, count = 0;
    int32_t lo[kMax];
    alignas(32) int32_t idx[kMax][8];
    alignas(32) int32_t mask[2][8];
};

// cols holds n (at most 4 * kMax) entries, each run of g of them within 7
// of one another; the source line has srcW (at least 8) pixels.
inline void BuildPermutePlan(PermutePlan* p, const int32_t* cols, int n, int g, int srcW) {
    p->n = n;
    p->g = g;
    p->full = 0;
    p->count = 0;
    for (int i = 0; i < n; i += g) {
        const int k = p->count++;
        const int valid = n - i < 8 ? n - i : 8;
        // Lanes [0, last] are this group's own; the last group has no more.
        const int last = (n - i < g ? n - i : g) - 1;
        int lo = cols[i] < cols[i + last] ? cols[i] : cols[i + last];
        if (lo > srcW - 8) lo = srcW - 8;
        p->lo[k] = lo;
        // Lanes past the group's own belong to the next group, whose store
        // comes later; any lane index does for them.
        for (int lane = 0; lane < 8; ++lane)
            p->idx[k][lane] = lane < valid ? (cols[i + lane] - lo) & 7 : 0;
        if (valid == 8) {
            p->full = k + 1;
        } else {
            for (int lane = 0; lane < 8; ++lane) p->mask[k - p->full][lane] = lane < valid ? -1 : 0;
        }
    }
}

__attribute__((target("avx2"))) inline void PermuteLine(uint32_t* d, const uint32_t* s,
                                                        const PermutePlan& p) {
    int k = 0;
    uint32_t* out = d;
    for (; k < p.full; ++k, out += p.g) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p.lo[k]));
        const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.idx[k]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(sv, idx));
    }
    for (int m = 0; k < p.count; ++k, ++m, out += p.g) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p.lo[k]));
        const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.idx[k]));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(p.mask[m])),
                               _mm256_permutevar8x32_epi32(sv, idx));
    }
}

}  // namespace avx2
#endif

// A keyed plain copy from a direct source: the leaf the 256-bit kernels
// serve.
template <class L>
inline constexpr bool kKeyCopy = L::kPlainCopy&& L::kTrans && !L::kPal;

inline bool KeyCopyLeaf(int leaf) {
    const LeafCfg c = DecodeLeaf(leaf);
    return c.op == Op::kNone && c.trans && !c.pal && !c.graph && !c.bright && !c.alpha;
}

template <class L>
struct RowKernel {
    static inline int Run(typename L::D* d, const typename L::S* s, int w, const Ctx& c) {
#if defined(QV_BLIT_AVX2)
        if constexpr (kKeyCopy<L>) {
            if (UseAvx2() && w >= 32 / static_cast<int>(sizeof(typename L::D))) {
                avx2::KeyCopyRect<typename L::D>(reinterpret_cast<uint8_t*>(d), 0,
                                                 reinterpret_cast<const uint8_t*>(s), 0, w, 1,
                                                 c.key);
                return w;
            }
        }
#endif
#if defined(__SSE2__)
        constexpr Op O = L::kOp;
        if constexpr (!L::kPal && !L::kGraph && !L::kBright) {
            if constexpr (L::kKind == KIND_COLOR32) {
                if constexpr (L::kAlpha) {
                    if constexpr (O == Op::kNone) return simd::Alpha32<L::kTrans>(d, s, w);
                } else if constexpr (O != Op::kAdd && O != Op::kSub && O != Op::kMul) {
                    int x = 0;
#if defined(QV_BLIT_AVX2)
                    if constexpr (O != Op::kNone)
                        if (UseAvx2()) x = avx2::Direct32<O, L::kTrans>(d, s, w, c);
#endif
                    return x + simd::Direct32<O, L::kTrans>(d + x, s + x, w - x, c);
                }
            } else if constexpr (!L::kAlpha && (O == Op::kNone || O == Op::kAlphaHalf)) {
                return simd::Direct16<O, L::kTrans>(d, s, w, c);
            }
        }
#endif
        (void)d, (void)s, (void)w, (void)c;
        return 0;
    }
};

}  // namespace blit
