// ConvertPixels: copies a rectangle between pixel blocks of any two
// formats. Common pairs have their own loops; the general rule handles the
// rest channel by channel.
#include <cstring>

#include "memimg/memimg.h"

namespace {

// Builds the value from its lowest byte up, so bytes 34 12 give 0x1234 and the masks of a
// ColorFormat apply directly. Assembling bytes or using memcpy also lets p sit at an odd address.
// Any count other than 1, 2 or 3 reads four bytes.
uint32_t ReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return static_cast<uint32_t>(p[0] | p[1] << 8);
        case 3:
            return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        default: {
            uint32_t v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

// Stores the low bytes of v and drops the rest, the reverse of ReadPixel. Unlike ReadPixel, a
// count outside 1 to 4 does nothing.
void WritePixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
        case 1:
            p[0] = static_cast<uint8_t>(v);
            break;
        case 2: {
            const uint16_t s = static_cast<uint16_t>(v);
            memcpy(p, &s, 2);
            break;
        }
        case 3:
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            break;
        case 4:
            memcpy(p, &v, 4);
            break;
        default:
            break;
    }
}

// Exact comparison of depth and all four masks. ChoosePair relies on this: a layout with red and
// blue swapped, or with an alpha mask where none is expected, must miss the special loops and
// reach the general rule.
bool Masks(const ColorFormat* f, int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return f->bitDepth == depth && f->redMask == r && f->greenMask == g && f->blueMask == b &&
           f->alphaMask == a;
}

// The pairs with loops of their own. Each returns the written pixel for a
// 0x00RRGGBB-style source value (palette entry, 24- or 32-bit pixel, or a
// 16-bit value for the 16-bit sources).
enum class Pair {
    kNone,
    kRgbTo565,
    kRgbTo555,
    kRgbTo888,
    kRgbKeyTo1555,
    kRgbKeyTo8888,
    k565To888,
    k565To555,
    k555To565
};

// Keeps the top 5, 6 and 5 bits of the channels without rounding: 0xFF8040 becomes 31, 32 and 8,
// packed as 0xFC08.
inline uint32_t Rgb565(uint32_t c) {
    return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
}
inline uint32_t Rgb555(uint32_t c) {
    return ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F);
}

// Converts one pixel for the pair loop in ConvertPixels. The value c is already looked up in the
// palette for 8-bit sources, and key matters to the two keyed pairs alone.
uint32_t PairPixel(Pair pair, uint32_t c, uint32_t key) {
    switch (pair) {
        case Pair::kRgbTo565:
            return Rgb565(c);
        case Pair::kRgbTo555:
            return Rgb555(c) | 0x8000u;
        case Pair::kRgbTo888:
            return (c & 0xFFFFFFu) | 0xFF000000u;
        case Pair::kRgbKeyTo1555: {
            const uint32_t v = Rgb555(c);
            // The comparison happens after narrowing, so every colour that shares the key's top
            // five bits per channel becomes transparent. With key 0x000000, the colour 0x070707
            // also narrows to 0 and loses its alpha bit.
            return v == Rgb555(key) ? v : (v | 0x8000u);
        }
        case Pair::kRgbKeyTo8888:
            // Here all 24 colour bits must equal the key. The xor is masked so that a high byte in
            // either value cannot spoil the match.
            return ((c ^ key) & 0xFFFFFFu) == 0 ? (c & 0xFFFFFFu) : ((c & 0xFFFFFFu) | 0xFF000000u);
        case Pair::k565To888:
            // The low bits are filled with zeros, so white 0xFFFF becomes 0xF8FCF8. The general
            // rule's Rescale would give 0xFFFFFF for the same pixel.
            return ((c >> 11) & 0x1F) << 19 | ((c >> 5) & 0x3F) << 10 | (c & 0x1F) << 3;
        case Pair::k565To555:
            // Shifting right by one moves red and green into place together; the mask then removes
            // the lowest green bit, which would otherwise land on top of blue.
            return ((c >> 1) & 0x7FE0u) | (c & 0x1Fu);
        case Pair::k555To565:
            // Red and green move up one bit, and the new lowest green bit copies the old lowest
            // one: green 31 becomes 63, and green 1 becomes 3.
            return ((c & 0x7FE0u) << 1) | (c & 0x20u) | (c & 0x1Fu);
        default:
            return 0;
    }
}

// Picks a special loop from the two layouts, or kNone for the general rule. The argument key says
// that the key decides destination alpha, so keyed requests match only destinations with an alpha
// mask.
Pair ChoosePair(const ColorFormat* d, const ColorFormat* s, bool key) {
    const bool rgbPal = Masks(s, 8, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    const bool rgb24 = Masks(s, 24, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    const bool rgb32 = Masks(s, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    const bool s565 = Masks(s, 16, 0xF800u, 0x07E0u, 0x001Fu, 0);
    const bool s555 = Masks(s, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0);
    const bool d565 = Masks(d, 16, 0xF800u, 0x07E0u, 0x001Fu, 0);
    const bool d555 = Masks(d, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0);
    const bool d1555 = Masks(d, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0x8000u);
    const bool d888 = Masks(d, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    const bool d8888 = Masks(d, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
    if (rgbPal || rgb24) {
        if (!key && d565) return Pair::kRgbTo565;
        if (!key && d555) return Pair::kRgbTo555;
        if (!key && d888) return Pair::kRgbTo888;
        if (key && d1555) return Pair::kRgbKeyTo1555;
        if (key && d8888) return Pair::kRgbKeyTo8888;
    }
    // Past this point no pair knows about keys; a keyed 16- or 32-bit source must go to the
    // general rule.
    if (key) return Pair::kNone;
    if (rgb32 && d565) return Pair::kRgbTo565;
    if (s565 && d888) return Pair::k565To888;
    if (s565 && d555) return Pair::k565To555;
    if (s555 && d565) return Pair::k555To565;
    return Pair::kNone;
}

// One channel of the general rule.
struct Channel {
    uint32_t mask;  // source mask
    int shift;      // source shift
    int from, to;   // source and destination widths
};

// Rescales c; lost receives the bits dropped when narrowing.
inline uint32_t Rescale(uint32_t c, int from, int to, uint32_t* lost) {
    *lost = 0;
    // A channel the source lacks has width 0. Without this return the widening branch would divide
    // by full, which is 0 for that width.
    if (from == 0) return 0;
    if (from > to) {
        const int k = from - to;
        *lost = c & ((1u << k) - 1u);
        return c >> k;
    }
    if (from < to) {
        const int k = to - from;
        const uint64_t full = (uint64_t{1} << from) - 1u;
        // Widens so that zero stays zero and the largest value stays largest. From 5 to 8 bits, 16
        // gives 128 + 16 * 7 / 31 = 131, and 31 gives 248 + 7 = 255.
        return static_cast<uint32_t>((uint64_t{c} << k) + uint64_t{c} * ((1u << k) - 1u) / full);
    }
    return c;
}

constexpr uint8_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

// Tries the routes from cheapest to most general: index copy, same-format copy, special pair,
// general rule. Nothing here checks the rectangle against either block, so callers must cut it
// first. Returns -1 for an empty rectangle or a non-8-bit source for an index copy, the highest
// index after an index copy, and 0 otherwise.
int ConvertPixels(void* dst, int dstPitch, const ColorFormat* d, const void* src, int srcPitch,
                  const ColorFormat* s, const uint32_t* srcPalette, const void* alphaPixels,
                  int alphaPitch, const ColorFormat* alphaFormat, const uint32_t* alphaPalette,
                  int dstX, int dstY, const QvRect* srcRect, int mirror, int keyFlag, uint32_t key,
                  int ditherMode, int colorOff, int alphaFromRed, int skipKey) {
    const int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    if (w <= 0 || h <= 0) return -1;
    const bool dAlpha = d->alphaMask != 0;
    // An 8-bit source contributes no alpha of its own, whatever its alphaMask says.
    const bool sAlpha = s->alphaMask != 0 && s->bitDepth != 8;
    const bool hasBlock = alphaPixels && alphaFormat;
    const bool transfer = dAlpha && (hasBlock || sAlpha);
    const bool useBlock = dAlpha && hasBlock && !sAlpha;
    // The key sets alpha only where the destination has alpha and nothing else supplies it.
    // Clearing the flag early also opens the faster routes below to requests whose key would have
    // no effect.
    if (transfer || !dAlpha || alphaFromRed) keyFlag = 0;
    if (transfer || mirror) skipKey = 0;

    const int sb = s->bytesPerPixel, db = d->bytesPerPixel;
    auto srcAt = [&](int x, int y) {
        return static_cast<const uint8_t*>(src) + static_cast<ptrdiff_t>(y) * srcPitch +
               static_cast<ptrdiff_t>(x) * sb;
    };
    auto dstAt = [&](int i, int j) {
        // Mirroring reflects the destination column while the source is read left to right. With
        // dstX 10 and w 4, source columns 0 to 3 land on 13, 12, 11 and 10.
        const int x = dstX + (mirror ? w - 1 - i : i);
        return static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(dstY + j) * dstPitch +
               static_cast<ptrdiff_t>(x) * db;
    };

    // Indices are copied as they are, without any palette mapping, so the caller must bring the
    // palette across. Requests with colorOff set pass by, which is how a grey image can be filled
    // from a colour source.
    if (d->bitDepth == 8 && !colorOff && !skipKey) {
        if (s->bitDepth != 8) return -1;
        int highest = 0;
        for (int j = 0; j < h; ++j) {
            const uint8_t* sp = srcAt(srcRect->left, srcRect->top + j);
            for (int i = 0; i < w; ++i) {
                *dstAt(i, j) = sp[i];
                if (sp[i] > highest) highest = sp[i];
            }
        }
        return highest;
    }

    if (d->bitDepth == s->bitDepth && d->redMask == s->redMask && d->greenMask == s->greenMask &&
        d->blueMask == s->blueMask && d->alphaMask == s->alphaMask && !keyFlag && !hasBlock &&
        !colorOff && !alphaFromRed) {
        // Limits the key to the bytes a pixel really has, since ReadPixel returns zeros above them
        // and a wider key could not match.
        const uint32_t keyMask = sb >= 4 ? 0xFFFFFFFFu : ((1u << (8 * sb)) - 1u);
        for (int j = 0; j < h; ++j) {
            const uint8_t* sp = srcAt(srcRect->left, srcRect->top + j);
            if (!mirror && !skipKey) {
                // A whole line goes at once, so the source and destination lines must not overlap
                // in memory.
                memcpy(dstAt(0, j), sp, static_cast<size_t>(w) * sb);
                continue;
            }
            for (int i = 0; i < w; ++i) {
                const uint32_t v = ReadPixel(sp + static_cast<ptrdiff_t>(i) * sb, sb);
                if (skipKey && v == (key & keyMask)) continue;
                WritePixel(dstAt(i, j), db, v);
            }
        }
        return 0;
    }

    // The pair loops handle none of these options, so a single one sends the request to the
    // general rule.
    if (!ditherMode && !colorOff && !alphaFromRed && !mirror && !hasBlock && !skipKey) {
        const Pair pair = ChoosePair(d, s, keyFlag != 0);
        if (pair != Pair::kNone) {
            for (int j = 0; j < h; ++j) {
                const uint8_t* sp = srcAt(srcRect->left, srcRect->top + j);
                for (int i = 0; i < w; ++i) {
                    uint32_t c = ReadPixel(sp + static_cast<ptrdiff_t>(i) * sb, sb);
                    if (s->bitDepth == 8) c = srcPalette ? srcPalette[c] : 0;
                    WritePixel(dstAt(i, j), db, PairPixel(pair, c, key));
                }
            }
            return 0;
        }
    }

    // The general rule.
    const bool rescale = s->redWidth != d->redWidth || s->greenWidth != d->greenWidth;
    const Channel ch[3] = {{s->redMask, s->redShift, s->redWidth, d->redWidth},
                           {s->greenMask, s->greenShift, s->greenWidth, d->greenWidth},
                           {s->blueMask, s->blueShift, s->blueWidth, d->blueWidth}};
    const int dShift[3] = {d->redShift, d->greenShift, d->blueShift};
    const uint32_t dMask[3] = {d->redMask, d->greenMask, d->blueMask};
    const uint32_t fullAlpha = dAlpha ? d->alphaMask >> d->alphaShift : 0;
    uint32_t carry[3] = {0, 0, 0};
    uint32_t keyRgb[3] = {0, 0, 0};
    if (keyFlag) {
        const uint32_t k8[3] = {(key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF};
        for (int c = 0; c < 3; ++c) {
            const int wd = ch[c].to;
            // Brings the key to the destination widths, because it is compared with channels
            // already rescaled. For a 5-bit channel, 0xFF becomes 31.
            keyRgb[c] = wd <= 8 ? k8[c] >> (8 - wd) : k8[c] << (wd - 8);
        }
    }
    const uint32_t skipMask = sb >= 4 ? 0xFFFFFFFFu : ((1u << (8 * sb)) - 1u);
    const int ab = hasBlock ? alphaFormat->bytesPerPixel : 0;

    for (int j = 0; j < h; ++j) {
        const uint8_t* sp = srcAt(srcRect->left, srcRect->top + j);
        const uint8_t* ap = hasBlock ? static_cast<const uint8_t*>(alphaPixels) +
                                           static_cast<ptrdiff_t>(srcRect->top + j) * alphaPitch +
                                           static_cast<ptrdiff_t>(srcRect->left) * ab
                                     : nullptr;
        for (int i = 0; i < w; ++i) {
            const uint32_t raw = ReadPixel(sp + static_cast<ptrdiff_t>(i) * sb, sb);
            if (skipKey && raw == (key & skipMask)) continue;
            const uint32_t colour = s->bitDepth == 8 ? (srcPalette ? srcPalette[raw] : 0) : raw;
            uint32_t v[3];
            for (int c = 0; c < 3; ++c) {
                uint32_t value = ch[c].mask ? (colour & ch[c].mask) >> ch[c].shift : 0;
                if (rescale) {
                    uint32_t lost;
                    value = Rescale(value, ch[c].from, ch[c].to, &lost);
                    const int k = ch[c].from - ch[c].to;
                    if (ditherMode && k > 0) {
                        const uint32_t lostMask = (1u << k) - 1u;
                        if (ditherMode == 1) {
                            // Scales the table's 0 to 15 to the range of the lost bits. With three
                            // bits lost, entry 8 gives threshold 4, so remainders 5 to 7 round up.
                            // The pattern starts at the rectangle's corner, not at the
                            // destination's.
                            const uint32_t threshold = (kDither[j & 3][i & 3] << k) >> 4;
                            if (lost > threshold) ++value;
                        } else {
                            // Passes the remainder on to the next pixel. With three bits lost and
                            // remainders 5 and 5, the second sum is 10, so that pixel rounds up
                            // and 2 is carried on. The carry also runs from one line into the
                            // next.
                            carry[c] += lost;
                            if (carry[c] > lostMask) ++value;
                            carry[c] &= lostMask;
                        }
                        const uint32_t top = dMask[c] >> dShift[c];
                        // Rounding up 31 in a 5-bit channel gives 32, which the mask below would
                        // cut to 0, turning the brightest value dark.
                        if (value > top) value = top;
                    }
                }
                v[c] = value;
            }
            uint32_t alpha = fullAlpha;
            if (useBlock) {
                uint32_t av = ReadPixel(ap + static_cast<ptrdiff_t>(i) * ab, ab);
                if (alphaFormat->bitDepth == 8) av = alphaPalette ? alphaPalette[av] : 0;
                uint32_t lost;
                // The block's red channel serves as alpha. It is read at the source rectangle's
                // coordinates, so the block must cover that same area.
                alpha = Rescale((av & alphaFormat->redMask) >> alphaFormat->redShift,
                                alphaFormat->redWidth, d->alphaWidth, &lost);
            } else if (sAlpha && dAlpha) {
                uint32_t lost;
                alpha = Rescale((colour & s->alphaMask) >> s->alphaShift, s->alphaWidth,
                                d->alphaWidth, &lost);
            }
            // Red must be taken before colorOff clears the channels. In a format whose masks all
            // coincide, this alpha is then the value that gets stored.
            if (alphaFromRed) alpha = v[0];
            if (colorOff) v[0] = v[1] = v[2] = 0;
            if (keyFlag)
                alpha =
                    (v[0] == keyRgb[0] && v[1] == keyRgb[1] && v[2] == keyRgb[2]) ? 0 : fullAlpha;
            uint32_t out = 0;
            for (int c = 0; c < 3; ++c) out |= (v[c] << dShift[c]) & dMask[c];
            out |= (alpha << d->alphaShift) & d->alphaMask;
            if (db == 2 || db == 4) out |= d->unusedMask;
            WritePixel(dstAt(i, j), db, out);
        }
    }
    return 0;
}
