// MEMIMG records, run tables, blend tables, loading and copying.
#include "memimg/memimg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "memimg/graph_image.h"

namespace {

// With pitch -1 the line length is worked out from the width: 8 bytes and 3 bytes both become 16.
// The shift is the base-two logarithm of the pitch, as in 512 giving 9, and -1 where no shift is
// offered: 1280 is not a power of two, and 16 gets none although it is one.
TEST(MemImgTest, PitchAndShiftRules) {
    struct Case {
        int w, kind, pitch, wantPitch, wantShift;
    } cases[] = {
        {640, KIND_COLOR16, -1, 1280, -1}, {256, KIND_COLOR16, -1, 512, 9},
        {4, KIND_COLOR16, -1, 16, -1},     {16, KIND_COLOR32, -1, 64, 6},
        {3, KIND_GRAY8, -1, 16, -1},       {100, KIND_COLOR32, 1024, 1024, 10},
    };
    for (const Case& c : cases) {
        // The record must start zeroed, since creation looks at its existing contents: a live mark
        // makes it refuse, and a non-null pixel pointer makes it borrow.
        MEMIMG img{};
        ASSERT_EQ(CreateMemImg(&img, c.w, 2, c.pitch, 0, c.kind, 0, 0, 0), 0);
        EXPECT_EQ(img.pitch, c.wantPitch) << c.w;
        EXPECT_EQ(img.pitchShift, c.wantShift) << c.w;
        // This compares pointers, so images of the same kind share one format descriptor rather
        // than owning a copy.
        EXPECT_EQ(img.format, MemImgFormat(c.kind, 0, 0));
        FreeMemImg(&img);
        FreeMemImg(&img);  // a second release is harmless
    }
}

TEST(MemImgTest, CreationRules) {
    MEMIMG img{};
    // When both a palette and alpha are asked for, the palette wins and the pixels become one-byte
    // indices, even for a 32-bit kind.
    ASSERT_EQ(CreateMemImg(&img, 4, 4, -1, 0, KIND_COLOR32, 1, 1, 0), 0);
    EXPECT_EQ(img.paletted, 1);
    EXPECT_EQ(img.hasAlpha, 0);
    EXPECT_EQ(img.format->bytesPerPixel, 1);
    EXPECT_EQ(CreateMemImg(&img, 4, 4, -1, 0, KIND_COLOR32, 0, 0, 0), -1) << "already created";
    FreeMemImg(&img);
    img = MEMIMG{};
    // Depth images ignore both the palette and the alpha request instead of failing.
    ASSERT_EQ(CreateMemImg(&img, 4, 4, -1, 0, KIND_DEPTH16, 1, 1, 1), 0);
    EXPECT_EQ(img.paletted + img.hasAlpha, 0);
    FreeMemImg(&img);
    img = MEMIMG{};
    ASSERT_EQ(CreateMemImg(&img, 4, 4, -1, 0, KIND_COLOR16, 0, 1, 0), 0);
    // Alpha widens a 16-bit colour image to four bytes per pixel, with the alpha in the byte just
    // above the 16 colour bits.
    EXPECT_EQ(img.format->bytesPerPixel, 4);
    EXPECT_EQ(img.format->alphaMask, 0x00FF0000u);
    FreeMemImg(&img);
    // Sizes no buffer can hold, and pitches shorter than a line, are refused.
    img = MEMIMG{};
    EXPECT_EQ(CreateMemImg(&img, -1, 4, -1, 0, KIND_COLOR32, 0, 0, 0), -1);
    // 100000 x 100000 pixels at four bytes is 40,000,000,000 bytes, more than 32 bits can count.
    EXPECT_EQ(CreateMemImg(&img, 100000, 100000, -1, 0, KIND_COLOR32, 0, 0, 0), -1);
    // Ten 32-bit pixels need 40 bytes per line, so a pitch of 8 would make lines overlap.
    EXPECT_EQ(CreateMemImg(&img, 10, 4, 8, 0, KIND_COLOR32, 0, 0, 0), -1);
    // A refused creation leaves the record unmarked, so the same record can be tried again and
    // there is nothing to free.
    EXPECT_NE(img.initMark, MEMIMG_MARK);
}

TEST(MemImgTest, BorrowedPixelsStayWithTheCaller) {
    std::vector<uint8_t> buf(64 * 4);
    // Taken before creation, so an equal count at the end shows that whatever creation allocated
    // was given back.
    const int before = g_mem.count;
    MEMIMG img{};
    // Setting pixels before the call is what selects borrowing; there is no separate argument for
    // it.
    img.pixels = buf.data();
    ASSERT_EQ(CreateMemImg(&img, 16, 4, 64, 0, KIND_COLOR32, 0, 0, 0), 0);
    EXPECT_EQ(img.borrowedPixels, 1);
    EXPECT_EQ(img.pixels, buf.data());
    FreeMemImg(&img);
    EXPECT_EQ(g_mem.count, before);
}

TEST(MemImgTest, ViewsShareThePixelsAndPalette) {
    MEMIMG img{}, view{};
    ASSERT_EQ(CreateMemImg(&img, 10, 10, -1, 3, KIND_COLOR16, 1, 0, 1), 0);
    MakeSubMemImg(&view, &img, 2, 3, 4, 5);
    // The image is paletted, so a pixel is one byte and x = 2 adds 2 to the offset, despite the
    // 16-bit kind.
    EXPECT_EQ(view.pixels, static_cast<uint8_t*>(img.pixels) + 2 + 3 * img.pitch);
    EXPECT_EQ(view.palette, img.palette);
    // The parent was created with run tables, but they describe its full lines and would not fit a
    // narrower view.
    EXPECT_EQ(view.runCodes, nullptr);
    EXPECT_EQ(view.colorKey, 3u);
    // Only the parent is freed. The view points into its pixels and palette, so it must not be
    // used after this.
    FreeMemImg(&img);
}

TEST(MemImgTest, FillClipsToTheImage) {
    MEMIMG img{};
    ASSERT_EQ(CreateMemImg(&img, 5, 3, -1, 0, KIND_COLOR16, 0, 0, 0), 0);
    // A null rectangle means the whole image. The value is cut to the 16-bit pixel, so 0x12345 is
    // stored as 0x2345.
    FillMemImg(&img, nullptr, 0x12345);
    const QvRect outside = {10, 10, 20, 20}, part = {-2, 1, 2, 9};
    FillMemImg(&img, &outside, 0);
    // Clipping leaves columns 0 and 1 of rows 1 and 2.
    FillMemImg(&img, &part, 0xBEEF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint16_t v;
            memcpy(&v, static_cast<uint8_t*>(img.pixels) + y * img.pitch + 2 * x, 2);
            EXPECT_EQ(v, (y >= 1 && x < 2) ? 0xBEEF : 0x2345) << x << "," << y;
        }
    FreeMemImg(&img);
}

// Rebuilds the run table and returns the codes of the first line, end code included. The loop
// stops only at RUN_END, so the image must have been created with run tables.
std::vector<uint8_t> RunLine(MEMIMG* img) {
    RebuildMemImgRuns(img);
    std::vector<uint8_t> out;
    for (const uint8_t* p = img->runCodes;; ++p) {
        out.push_back(*p);
        if (*p == RUN_END) break;
    }
    return out;
}

// The top two bits of a code give the kind and the low six the length minus one, so one code
// covers at most 64 pixels. A run of 130 splits into 64 + 64 + 2: 0x7F, 0x7F, 0x41 when copied,
// and 0x3F, 0x3F, 0x01 when skipped.
TEST(MemImgTest, RunCodes) {
    MEMIMG key{};
    ASSERT_EQ(CreateMemImg(&key, 130, 1, -1, 0x1234, KIND_COLOR32, 0, 0, 1), 0);
    FillMemImg(&key, nullptr, 0xFF000001u);
    EXPECT_EQ(RunLine(&key), (std::vector<uint8_t>{0x7F, 0x7F, 0x41, 0xC0}));
    // The key matches whatever the unused byte holds.
    FillMemImg(&key, nullptr, 0xAB001234u);
    EXPECT_EQ(RunLine(&key), (std::vector<uint8_t>{0x3F, 0x3F, 0x01, 0xC0}));
    FreeMemImg(&key);

    MEMIMG alpha{};
    ASSERT_EQ(CreateMemImg(&alpha, 5, 1, -1, 0, KIND_COLOR32, 0, 1, 1), 0);
    // Alpha alone decides the kind: two pixels at 0 are skipped (0x01) whatever their colour, one
    // at 255 is copied (0x40), and two in between form a third kind (0x81).
    const uint32_t px[5] = {0x00FFFFFF, 0x00000000, 0xFF000000, 0x80000000, 0x80123456};
    memcpy(alpha.pixels, px, sizeof px);
    EXPECT_EQ(RunLine(&alpha), (std::vector<uint8_t>{0x01, 0x40, 0x81, 0xC0}));
    FreeMemImg(&alpha);
}

TEST(MemImgTest, BlendTablesExhaustive) {
    BuildBlendTables();
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) ASSERT_EQ(MulRow(i)[j], (i * j) / 255);
        // The signed row is indexed from -255, so the returned pointer sits inside its row, not at
        // the start. Results round toward zero: 3 * -100 gives -1, not -2.
        for (int j = -255; j <= 255; ++j) {
            const int exact = i * j, want = exact >= 0 ? exact / 255 : -((-exact) / 255);
            ASSERT_EQ(SignedMulRow(i)[j], want);
        }
    }
    // The weight is the highest part of the index. Weight 63 returns j unchanged and weight 0
    // returns k.
    for (int w = 0; w < 64; ++w)
        for (int j = 0; j < 64; ++j)
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(Mix64Table[w * 4096 + j * 64 + k], (w * j + (63 - w) * k) / 63);
}

TEST(MemImgTest, BlendGraphTable) {
    // A second argument of 0 gives a hard step: 0 below entry 128, 128 on it and 255 above.
    BuildBlendGraphTable(128, 0);
    EXPECT_EQ(BlendGraphTable[0], 0);
    EXPECT_EQ(BlendGraphTable[127], 0);
    EXPECT_EQ(BlendGraphTable[128], 128);
    EXPECT_EQ(BlendGraphTable[129], 255);
    EXPECT_EQ(BlendGraphTable[255], 255);
    BuildBlendGraphTable(0, 100);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(BlendGraphTable[i], 255);
    // The opposite extreme to the all-255 table; an entry may still reach 1, hence the loose
    // bound.
    BuildBlendGraphTable(255, 255);
    for (int i = 0; i < 256; ++i) ASSERT_LE(BlendGraphTable[i], 1);
}

TEST(MemImgTest, ClampRectToArea) {
    const QvRect area = {0, 0, 10, 10};
    struct Case {
        QvRect in, want;
    } cases[] = {{{-5, -5, 5, 5}, {0, 0, 5, 5}},
                 {{8, 2, 3, 1}, {8, 2, 8, 2}},
                 {{20, 20, 30, 30}, {10, 10, 10, 10}},
                 {{-9, 4, -1, 6}, {0, 4, 0, 6}}};
    // Inverted or outside rectangles come back empty, not inverted: {8, 2, 3, 1} has its right and
    // bottom raised to its left and top.
    for (const Case& c : cases) {
        QvRect r = c.in;
        ClampRectToArea(&r, &area);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

// A 24-bit source image for the loading and copying tests. gi.pixels points into buf, so buf must
// not be resized, and a copied Image24 would still point at the first one's pixels.
struct Image24 {
    GraphImage gi{};
    std::vector<uint8_t> buf;
    Image24(int w, int h) {
        SetRgb24Format(&gi.format);
        gi.width = w;
        gi.height = h;
        // Lines are padded to a multiple of four bytes: three pixels take 9 bytes and get a pitch
        // of 12.
        gi.pitch = (w * 3 + 3) & ~3;
        buf.assign(static_cast<size_t>(gi.pitch * h), 0);
        gi.pixels = buf.data();
    }
    // Bytes are stored blue first. The coordinates are not checked and must lie inside the image.
    void Set(int x, int y, uint32_t rgb) {
        uint8_t* p = buf.data() + y * gi.pitch + x * 3;
        p[0] = rgb & 0xFF;
        p[1] = (rgb >> 8) & 0xFF;
        p[2] = (rgb >> 16) & 0xFF;
    }
};

TEST(MemImgTest, LoadBuildsRunsOnlyForWholeImages) {
    Image24 im(4, 2);
    // 0xFF00FF reduces to 0xF81F in 5-6-5, which is the image's colour key, so this pixel should
    // become a skip run.
    im.Set(1, 0, 0xFF00FF);
    MEMIMG img{};
    ASSERT_EQ(CreateMemImg(&img, 4, 2, -1, 0xF81F, KIND_COLOR16, 0, 0, 1), 0);
    ASSERT_EQ(LoadMemImgFromGraphImage(&im.gi, nullptr, &img, 0, 0, 4, 2, 0, 0), 0);
    EXPECT_EQ(img.runsValid, 1);
    uint16_t px;
    memcpy(&px, static_cast<uint8_t*>(img.pixels) + 2, 2);
    EXPECT_EQ(px, 0xF81F);
    EXPECT_EQ(img.runCodes[0], RUN_COPY | 0);
    EXPECT_EQ(img.runCodes[1], RUN_SKIP | 0);
    // Loading two of the four columns changes pixels the run table was built from, so the table is
    // marked stale.
    ASSERT_EQ(LoadMemImgFromGraphImage(&im.gi, nullptr, &img, 0, 0, 2, 2, 0, 0), 0);
    EXPECT_EQ(img.runsValid, 0);
    // A rectangle reaching outside either image is cut, not written past.
    ASSERT_EQ(LoadMemImgFromGraphImage(&im.gi, nullptr, &img, 2, 1, 50, 50, 3, 1), 0);
    FreeMemImg(&img);
}

TEST(MemImgTest, LoadPalettedAndGray) {
    GraphImage gi{};
    SetPaletteFormat(&gi.format);
    gi.width = 3;
    gi.height = 1;
    gi.pitch = 4;
    // The fourth byte is line padding, outside the width of 3.
    uint8_t idx[4] = {0, 7, 2, 0};
    gi.pixels = idx;
    for (int i = 0; i < 256; ++i) {
        gi.palette[i][0] = static_cast<uint8_t>(i);        // blue
        gi.palette[i][1] = static_cast<uint8_t>(255 - i);  // green
        gi.palette[i][2] = static_cast<uint8_t>(i * 3);    // red
    }
    MEMIMG pal{};
    ASSERT_EQ(CreateMemImg(&pal, 3, 1, -1, 0, KIND_COLOR16, 1, 0, 0), 0);
    ASSERT_EQ(LoadMemImgFromGraphImage(&gi, nullptr, &pal, 0, 0, 3, 1, 0, 0), 0);
    // The count is the highest index used plus one, 7 + 1, not the number of distinct indices.
    EXPECT_EQ(pal.paletteCount, 8);
    EXPECT_EQ(memcmp(pal.pixels, idx, 3), 0);
    uint16_t e7;
    // Entries are stored as 16-bit pixels, so entry 7 starts at byte 14. Its red 21, green 248 and
    // blue 7 reduce to 2, 62 and 0.
    memcpy(&e7, pal.paletteStore + 14, 2);
    EXPECT_EQ(e7, (21 >> 3) << 11 | (248 >> 2) << 5 | (7 >> 3));
    FreeMemImg(&pal);

    MEMIMG gray{};
    ASSERT_EQ(CreateMemImg(&gray, 3, 1, -1, 0, KIND_GRAY8, 0, 0, 0), 0);
    ASSERT_EQ(LoadMemImgFromGraphImage(&gi, nullptr, &gray, 0, 0, 3, 1, 0, 0), 0);
    const uint8_t* g = static_cast<uint8_t*>(gray.pixels);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 21);  // the red of the palette entry
    EXPECT_EQ(g[2], 6);
    FreeMemImg(&gray);
}

TEST(MemImgTest, CopyConvertsAndCopiesOut) {
    MEMIMG a{}, b{};
    ASSERT_EQ(CreateMemImg(&a, 4, 4, -1, 0, KIND_COLOR16, 0, 0, 0), 0);
    ASSERT_EQ(CreateMemImg(&b, 4, 4, -1, 0, KIND_COLOR32, 0, 0, 0), 0);
    FillMemImg(&a, nullptr, 0xFFFF);
    FillMemImg(&b, nullptr, 0);
    // A 2 x 2 block, right and bottom excluded.
    const QvRect r = {1, 1, 3, 3};
    CopyMemImg(&b, &a, &r, 2, 2);  // partly outside b: cut
    uint32_t v;
    // Pixel (3, 3), the far corner of the copied block.
    memcpy(&v, static_cast<uint8_t*>(b.pixels) + 3 * b.pitch + 12, 4);
    EXPECT_EQ(v, 0x00F8FCF8u);  // 5-6-5 white widened by shifting
    // Pixel (1, 1) lies outside the destination block and must keep the fill value.
    memcpy(&v, static_cast<uint8_t*>(b.pixels) + 1 * b.pitch + 4, 4);
    EXPECT_EQ(v, 0u);

    Image24 out(4, 4);
    CopyMemImgToImage(&out.gi, &b, 0, 0, 4, 4, 0, 0, 0, 0);
    // Byte 9 is the blue of the fourth pixel and byte 10 its green, so the 32-bit colour passes to
    // 24 bits unchanged.
    EXPECT_EQ(out.buf[3 * out.gi.pitch + 9], 0xF8);
    EXPECT_EQ(out.buf[3 * out.gi.pitch + 10], 0xFC);
    FreeMemImg(&a);
    FreeMemImg(&b);
}

}  // namespace
