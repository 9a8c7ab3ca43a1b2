// Images as device-independent bitmaps: the bitmap form of every kind of
// decoded image, bitmaps loaded from files, bitmaps made from described
// bits, and bitmaps copied into graphs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/graph_fixture.h"
#include "graphics/graphics.h"
#include "graphics/image_test_util.h"
#include "platform/bitmap.h"
#include "platform/system.h"
#include "support/engine_env.h"
#include "support/temp_dir.h"

namespace {

// A decoded image built by hand: pixel (x, y) of the wanted colour, encoded
// in the given format. The pixels come from EngineAlloc, as a reader's do.
struct Case {
    const char* name;
    int bits;       // 8 palette, 16 (5-6-5), 24, 32 (with alpha)
    int width;      // pixels
    int pitchPad;   // bytes added to the tightest pitch
    int forceCopy;  // ImageToDIB's flags
    int force24;
    int result;   // ImageToDIB's result
    int dibBits;  // bit count of the header
};

// Colours with channels 0 or 255 survive every depth exactly.
uint32_t Colour(int x, int y) {
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                        0x00FFFF, 0xFFFFFF, 0x000000, 0xFF00FF};
    return kColours[(x + 3 * y) % 8];
}

GraphImage MakeImage(const Case& c, int height) {
    GraphImage im{};
    switch (c.bits) {
        case 8:
            SetPaletteFormat(&im.format);
            break;
        case 16:
            MakeColorFormat(&im.format, 16, 0xF800, 0x07E0, 0x001F, 0);
            break;
        case 24:
            SetRgb24Format(&im.format);
            break;
        default:
            SetArgb32Format(&im.format);
            break;
    }
    // The palette is reversed so that an index is never its own colour.
    for (int i = 0; i < 8; ++i) {
        const uint32_t col = Colour(7 - i, 0);
        im.palette[i][0] = uint8_t(col);
        im.palette[i][1] = uint8_t(col >> 8);
        im.palette[i][2] = uint8_t(col >> 16);
    }
    im.width = c.width;
    im.height = height;
    im.pitch = c.width * (c.bits / 8) + c.pitchPad;
    im.pixels = EngineAllocZero(size_t(im.pitch) * height, "test", __LINE__);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t* p = static_cast<uint8_t*>(im.pixels) + y * im.pitch + x * (c.bits / 8);
            const uint32_t col = Colour(x, y);
            const uint32_t r = col >> 16, g = (col >> 8) & 0xFF, b = col & 0xFF;
            uint32_t v;
            switch (c.bits) {
                case 8:
                    v = 7 - uint32_t((x + 3 * y) % 8);
                    break;
                case 16:
                    v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
                    break;
                case 24:
                    v = col;
                    break;
                default:
                    v = 0x80000000u | col;  // an alpha that must not show
                    break;
            }
            for (int k = 0; k < c.bits / 8; ++k) p[k] = uint8_t(v >> (8 * k));
        }
    return im;
}

// The colour at (x, y) of bits described by a header (top row first when the
// height is negative), read without the engine's converters.
uint32_t DibColour(const BmpInfo& info, const void* bits, int x, int y) {
    const int w = info.header.width, h = info.header.height;
    const int rows = h < 0 ? -h : h;
    const int pitch = (w * info.header.bitCount + 31) / 32 * 4;
    const uint8_t* row = static_cast<const uint8_t*>(bits) + (h < 0 ? y : rows - 1 - y) * pitch;
    if (info.header.bitCount == 8) {
        const uint8_t* e = info.colors[row[x]];
        return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    const uint8_t* p = row + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint32_t BitmapColour(const PlatBitmap* b, int x, int y) {
    BmpObject o;
    EXPECT_EQ(BmpDescribe(b, &o), 0);
    const uint8_t* row = o.bits + y * o.pitch;
    if (o.bitCount == 8) {
        const uint8_t* e = o.palette[row[x]];
        return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
}

}  // namespace

// Every kind of image becomes an 8- or 24-bit top-down bitmap with padded
// rows; the bits are shared only when they already have that layout, and a
// bitmap made from the bits shows the image's colours.
TEST(Dib, ImageToDibRoundTrips) {
    const Case cases[] = {
        {"8-bit, rows already padded", 8, 8, 0, 0, 0, 0, 8},
        {"8-bit, forced copy", 8, 8, 0, 1, 0, 1, 8},
        {"8-bit, odd width", 8, 5, 0, 0, 0, 1, 8},
        {"8-bit forced to 24 bits", 8, 5, 3, 0, 1, 1, 24},
        {"16-bit 5-6-5", 16, 5, 2, 0, 0, 1, 24},
        {"24-bit, rows already padded", 24, 4, 0, 0, 0, 0, 24},
        {"24-bit, unpadded rows", 24, 3, 0, 0, 0, 1, 24},
        {"24-bit, wider rows than needed", 24, 4, 4, 0, 0, 1, 24},
        {"32-bit with alpha", 32, 5, 0, 0, 0, 1, 24},
    };
    const int base = g_mem.count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage im = MakeImage(c, 3);
        BmpInfo info;
        void* bits = nullptr;
        ASSERT_EQ(ImageToDIB(&im, &info, &bits, c.forceCopy, c.force24), c.result);
        EXPECT_EQ(bits == im.pixels, c.result == 0);
        EXPECT_EQ(info.header.size, 40u);
        EXPECT_EQ(info.header.bitCount, c.dibBits);
        EXPECT_EQ(info.header.width, c.width);
        EXPECT_EQ(info.header.height, -3);
        EXPECT_EQ(info.header.planes, 1);
        EXPECT_EQ(info.header.compression, kBmpRgb);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(DibColour(info, bits, x, y), Colour(x, y)) << x << "," << y;

        PlatBitmap* b = MakeDIBFromBits(&info, bits);
        ASSERT_NE(b, nullptr);
        BmpObject o;
        ASSERT_EQ(BmpDescribe(b, &o), 0);
        EXPECT_EQ(o.bitCount, 24);
        EXPECT_EQ(o.width * 1000 + o.height, c.width * 1000 + 3);
        EXPECT_EQ(o.pitch % 4, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(BitmapColour(b, x, y), Colour(x, y)) << x << "," << y;
        BmpDelete(b);
        if (c.result == 1) EngineFree(bits);
        FreeGraphImage(&im);
    }
    EXPECT_EQ(g_mem.count, base);
}

// A bitmap made from bottom-up bits and from 16-bit bit fields: the rows
// come out top row first, the channels where the masks say.
TEST(Dib, BitsOfOtherLayouts) {
    BmpInfo info{};
    info.header = {40, 2, 2, 1, 16, kBmpBitFields, 0, 0, 0, 0, 0};
    info.masks[0] = 0x001F;  // red in the low bits: a layout of its own
    info.masks[1] = 0x07E0;
    info.masks[2] = 0xF800;
    // Bottom-up: the second row stored is the top one.
    const uint16_t px[4] = {0x001F, 0x0000, 0xF800, 0x07E0};
    PlatBitmap* b = MakeDIBFromBits(&info, px);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BitmapColour(b, 0, 0), 0x0000FFu);
    EXPECT_EQ(BitmapColour(b, 1, 0), 0x00FF00u);
    EXPECT_EQ(BitmapColour(b, 0, 1), 0xFF0000u);
    EXPECT_EQ(BitmapColour(b, 1, 1), 0x000000u);
    BmpDelete(b);
    // Compressed bits are not drawn.
    info.header.compression = 1;
    b = MakeDIBFromBits(&info, px);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BmpSetBits(b, &info, px), -1);
    BmpDelete(b);
    EXPECT_EQ(MakeDIBFromBits(nullptr, px), nullptr);
}

class DibFiles : public GraphTest {
  protected:
    static void ExpectSame(const PlatBitmap* b, const RgbaImage& want) {
        BmpObject o;
        ASSERT_EQ(BmpDescribe(b, &o), 0);
        ASSERT_EQ(o.width * 10000 + o.height, want.width * 10000 + want.height);
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                const uint8_t* p = want.At(x, y);
                ASSERT_EQ(BitmapColour(b, x, y), uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                    << x << "," << y;
            }
    }
};

// Image files as bitmaps: paletted files keep 8 bits and their palette,
// everything else becomes 24 bits; the colours are those an independent
// decoder gives (alpha dropped).
TEST_F(DibFiles, FilesAsBitmaps) {
    struct File {
        const char* path;
        const char* reference;  // PNG the colours are read from
        int bits;
    };
    const File files[] = {
        {"bmpsuite/g/pal8.bmp", "bmpsuite/reference/pal8.png", 8},
        {"bmpsuite/g/rgb24.bmp", "bmpsuite/reference/rgb24.png", 24},
        {"pngsuite/basn0g08.png", "pngsuite/basn0g08.png", 8},
        {"pngsuite/basn6a08.png", "pngsuite/basn6a08.png", 24},
        {"pngsuite/basn2c08.png", "pngsuite/basn2c08.png", 24},
    };
    const int base = g_mem.count;
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        RgbaImage want;
        ASSERT_TRUE(OracleDecodePng(LoadBytes(TestData(f.reference)), &want));
        PlatBitmap* b = CreateDIBGraph(TestData(f.path).c_str());
        ASSERT_NE(b, nullptr);
        BmpObject o;
        ASSERT_EQ(BmpDescribe(b, &o), 0);
        EXPECT_EQ(o.bitCount, f.bits);
        ExpectSame(b, want);
        BmpDelete(b);
    }
    EXPECT_EQ(g_mem.count, base);

    // The loading entry hands out the same form for the caller to free.
    const Bytes png = LoadBytes(TestData("pngsuite/basn6a08.png"));
    void* info = nullptr;
    void* bits = nullptr;
    ASSERT_EQ(LoadGraphImage(nullptr, png.data(), int64_t(png.size()), 1, 1, nullptr, &info, &bits),
              0);
    EXPECT_EQ(static_cast<BmpInfo*>(info)->header.bitCount, 24);
    EngineFree(info);
    EngineFree(bits);
    EXPECT_EQ(g_mem.count, base);
    EXPECT_EQ(CreateDIBGraph(dir.File("missing.png").c_str()), nullptr);
    EXPECT_EQ(g_mem.count, base);
}

// A bitmap that cannot be made, or that gives no pixels, says so in the log
// and leaves nothing allocated.
TEST_F(DibFiles, FailuresAreLogged) {
    g_log = LogState{};
    LogSetFolder(dir.path().c_str());
    LogStart();
    const int base = g_mem.count;
    const std::string path = TestData("bmpsuite/g/rgb24.bmp");
    BmpTestFailSections(1, 0);
    EXPECT_EQ(CreateDIBGraph(path.c_str()), nullptr);
    BmpTestFailSections(1, 1);
    EXPECT_EQ(CreateDIBGraph(path.c_str()), nullptr);
    BmpTestFailSections(0, 0);
    EXPECT_EQ(g_mem.count, base);
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    EXPECT_NE(log.find(Sjis("ＤＩＢの作成に失敗しました3") + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(Sjis("ＤＩＢの作成に失敗しました2") + "\r\n"), std::string::npos);
    g_log = LogState{};
}

// A bitmap, whole or a rectangle of it, copied into graphs: the cells of a
// divided graph each take their own part, and the drawn frame shows it.
TEST_F(DibFiles, BitmapIntoGraphs) {
    Picture p(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            p.at(x, y) = uint32_t(x * 16) << 16 | uint32_t(y * 32) << 8 | 7;
    PlatBitmap* b = CreateDIBGraph(WriteBmp("p.bmp", p).c_str());
    ASSERT_NE(b, nullptr);

    const int whole = CreateSizedGraph(16, 8, 0, 0, 0);
    ASSERT_EQ(CopyBitmapToGraphSurfaces(b, nullptr, nullptr, 0, 0, FindGraphRecord(whole)), 0);
    // The right half of the bitmap as the image, shown from its column 2.
    const int part = CreateSizedGraph(6, 8, 0, 0, 0);
    const QvRect right = {8, 0, 16, 8};
    ASSERT_EQ(CopyBitmapToGraphSurfaces(b, nullptr, &right, 2, 0, FindGraphRecord(part)), 0);
    const QvRect outside = {8, 0, 17, 8};
    EXPECT_EQ(CopyBitmapToGraphSurfaces(b, nullptr, &outside, 0, 0, FindGraphRecord(part)), -1);
    EXPECT_EQ(CopyBitmapToGraphSurfaces(nullptr, nullptr, nullptr, 0, 0, FindGraphRecord(part)),
              -1);

    ASSERT_EQ(ClearTargetScreen(), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, whole, 0), 0);
    ASSERT_EQ(DrawGraphAt(20, 0, part, 0), 0);
    Picture want(640, 480, 0);
    ModelBlit(&want, p, 0, 0, 0, 0, 16, 8, false, 0);
    ModelBlit(&want, p, 20, 0, 10, 0, 6, 8, false, 0);
    EXPECT_EQ(Diff(Back(), Expect(want)), "");
    BmpDelete(b);
}
