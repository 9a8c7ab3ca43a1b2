// ConvertPixels: the pairs with loops of their own, the general rule with
// rescaling, alpha, keys and dither, and the 8-bit index copy.
#include <gtest/gtest.h>

#include <cstring>

#include "memimg/memimg.h"

namespace {

// Converts one source pixel (value v in format s, palette entry for 8-bit)
// to format d.
uint32_t Convert1(const ColorFormat& d, const ColorFormat& s, uint32_t v, int keyFlag = 0,
                  uint32_t key = 0, uint32_t palEntry = 0) {
    // Only the entry selected by the low byte of v is filled, so an 8-bit source that looked up
    // any other index would read black and miss the expected colour.
    uint32_t pal[256] = {};
    pal[v & 0xFF] = palEntry;
    // The bytes of v go in low byte first on a little-endian machine, so an 8-bit source sees v &
    // 0xFF and a 16-bit one sees the low half. The table values rely on this.
    uint8_t src[4], dst[4] = {0, 0, 0, 0};
    memcpy(src, &v, 4);
    const QvRect r = {0, 0, 1, 1};
    // An 8-bit to 8-bit conversion reports the index of the lone pixel, and the other pairs report
    // 0. A refusal would give -1 and fail here.
    EXPECT_EQ(ConvertPixels(dst, 4, &d, src, 4, &s, pal, nullptr, 0, nullptr, nullptr, 0, 0, &r, 0,
                            keyFlag, key, 0, 0, 0, 0),
              d.bitDepth == 8 && s.bitDepth == 8 ? static_cast<int>(v & 0xFF) : 0);
    // Only the bytes of one destination pixel are copied, so the upper bits stay 0 and a 16-bit
    // result compares directly with want.
    uint32_t out = 0;
    memcpy(&out, dst, d.bytesPerPixel);
    return out;
}

// Worked example: 0xFF8040 reduces to red 31, green 32, blue 8 in 5-6-5, which packs as 0xF800 |
// 0x400 | 8 = 0xFC08. With a key and a destination that has alpha, the matching pixel keeps its
// colour but gets alpha 0. The 24-bit key case matches although the colours differ, because
// 0x123456 and 0x103050 both reduce to 2, 6, 10 in five bits.
TEST(ConvertPixelsTest, PairsAndGeneralRule) {
    ColorFormat pal8, rgb24, x888, a8888, f565, f555, f1555;
    SetPaletteFormat(&pal8);
    SetRgb24Format(&rgb24);
    MakeColorFormat(&x888, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SetArgb32Format(&a8888);
    MakeColorFormat(&f565, 16, 0xF800, 0x07E0, 0x1F, 0);
    MakeColorFormat(&f555, 16, 0x7C00, 0x03E0, 0x1F, 0);
    MakeColorFormat(&f1555, 16, 0x7C00, 0x03E0, 0x1F, 0x8000);
    struct Case {
        const char* what;
        const ColorFormat *d, *s;
        // v is the raw source pixel, or the index when the source is 8-bit; palEntry matters only
        // in the second case.
        uint32_t v, palEntry;
        int keyFlag;
        uint32_t key, want;
    } cases[] = {
        {"palette to 565", &f565, &pal8, 3, 0xFF8040, 0, 0, 0xFC08},
        {"palette to 555 sets bit 15", &f555, &pal8, 3, 0xFF8040, 0, 0, 0xFE08},
        {"palette to 888 sets the top byte", &x888, &pal8, 3, 0x123456, 0, 0, 0xFF123456},
        {"palette key to 1555", &f1555, &pal8, 3, 0x123456, 1, 0x123456, 0x08CA},
        {"palette key to 8888", &a8888, &pal8, 3, 0x123456, 1, 0x123456, 0x00123456},
        {"palette other to 8888", &a8888, &pal8, 3, 0x123457, 1, 0x123456, 0xFF123457},
        {"24 to 565", &f565, &rgb24, 0xFF8040, 0, 0, 0, 0xFC08},
        {"24 key to 1555 by reduced colours", &f1555, &rgb24, 0x123456, 0, 1, 0x103050, 0x08CA},
        {"32 to 565", &f565, &x888, 0xAAFF8040, 0, 0, 0, 0xFC08},
        {"565 to 888 leaves low bits 0", &x888, &f565, 0xFFFF, 0, 0, 0, 0x00F8FCF8},
        {"565 to 555", &f555, &f565, 0xFFFF, 0, 0, 0, 0x7FFF},
        {"555 to 565 repeats green's low bit", &f565, &f555, 0x0020, 0, 0, 0, 0x0060},
        // The general rule widens with the top bits repeated.
        {"1555 to 8888", &a8888, &f1555, 0xFFFF, 0, 0, 0, 0xFFFFFFFF},
        {"1555 to 8888 clear alpha", &a8888, &f1555, 0x7C00, 0, 0, 0, 0x00FF0000},
        {"8888 to 1555", &f1555, &a8888, 0x80FF0000, 0, 0, 0, 0xFC00},
        {"565 key to 8888: key colour gets alpha 0", &a8888, &f565, 0xF800, 0, 1, 0xFF0000,
         0x00FF0000},
        {"565 to 8888 other colour: alpha 255", &a8888, &f565, 0x001F, 0, 1, 0xFF0000, 0xFF0000FF},
        {"8-bit indices copied", &pal8, &pal8, 200, 0, 0, 0, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert1(*c.d, *c.s, c.v, c.keyFlag, c.key, c.palEntry), c.want) << c.what;
}

TEST(ConvertPixelsTest, Refusals) {
    ColorFormat pal8, x888;
    SetPaletteFormat(&pal8);
    MakeColorFormat(&x888, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    // One buffer can serve as both source and destination because both calls are expected to be
    // refused.
    uint32_t buf[4] = {};
    const QvRect empty = {1, 1, 1, 3}, one = {0, 0, 1, 1};
    // left equals right, so the rectangle has no columns; its two rows do not rescue it.
    EXPECT_EQ(ConvertPixels(buf, 16, &x888, buf, 16, &x888, nullptr, nullptr, 0, nullptr, nullptr,
                            0, 0, &empty, 0, 0, 0, 0, 0, 0, 0),
              -1);
    // True colour cannot be turned into palette indices, even with a valid rectangle.
    EXPECT_EQ(ConvertPixels(buf, 16, &pal8, buf, 16, &x888, nullptr, nullptr, 0, nullptr, nullptr,
                            0, 0, &one, 0, 0, 0, 0, 0, 0, 0),
              -1);
}

TEST(ConvertPixelsTest, MirrorSkipKeyAlphaBlockAndDither) {
    ColorFormat x888, a8888, pal8, f565;
    MakeColorFormat(&x888, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SetArgb32Format(&a8888);
    SetPaletteFormat(&pal8);
    MakeColorFormat(&f565, 16, 0xF800, 0x07E0, 0x1F, 0);
    const uint32_t src[3] = {1, 2, 3};
    uint32_t dst[3] = {9, 9, 9};
    const QvRect row = {0, 0, 3, 1};
    // The 1 after the rectangle mirrors the row, so 1, 2, 3 arrives as 3, 2, 1.
    ConvertPixels(dst, 12, &x888, src, 12, &x888, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, &row,
                  1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(dst[0], 3u);
    EXPECT_EQ(dst[2], 1u);
    dst[0] = dst[1] = dst[2] = 9;
    // The last argument selects skipping: source pixels equal to the key, here 2, are not written.
    // The ordinary key flag stays 0.
    ConvertPixels(dst, 12, &x888, src, 12, &x888, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, &row,
                  0, 0, 2, 0, 0, 0, 1);
    EXPECT_EQ(dst[1], 9u) << "skip key leaves the pixel";
    EXPECT_EQ(dst[2], 3u);
    // An 8-bit grey alpha block feeds the alpha through its palette.
    const uint8_t alpha[3] = {0, 1, 2};
    // Entry 1 is 0x282828 and entry 2 is 0x505050, giving alphas 40 and 80. From entry 7 on the
    // product carries between bytes and is no longer grey, but only entries 0 to 2 are used.
    uint32_t grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = static_cast<uint32_t>(i * 0x10101) * 40;
    ConvertPixels(dst, 12, &a8888, src, 12, &x888, nullptr, alpha, 4, &pal8, grey, 0, 0, &row, 0, 0,
                  0, 0, 0, 0, 0);
    EXPECT_EQ(dst[0] >> 24, 0u);
    EXPECT_EQ(dst[1] >> 24, 40u);
    EXPECT_EQ(dst[2], 80u << 24 | 3u);
    // Ordered dither rounds the lost bits up against the matrix.
    const uint32_t lost[4] = {0x000004, 0x000004, 0x000004, 0x000004};
    uint16_t out[4] = {};
    const QvRect four = {0, 0, 4, 1};
    ConvertPixels(out, 8, &f565, lost, 16, &x888, nullptr, nullptr, 0, nullptr, nullptr, 0, 0,
                  &four, 0, 0, 0, 1, 0, 0, 0);
    // Blue loses 3 bits (value 4); thresholds (0, 8, 2, 10) << 3 >> 4.
    EXPECT_EQ(out[0], 1);
    // The thresholds work out to 0, 4, 1, 5. The lost value 4 must exceed its threshold to round
    // up, so a tie stays at 0.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 0);
}

}  // namespace
