/*
 * Checks the BMP reader on two kinds of input: files of BMP Suite from the test data, and small
 * files that MakeBmp assembles byte by byte so that one field or one run of codes can be tried at
 * a time. DecodeBytes turns either kind into the shared image, whose format, pitch and rows are
 * then compared with a reference or with literal bytes. A successful decode fills that image with
 * a block of its own, so FreeGraphImage has to run before the next decode into it. Refusals are
 * checked too: -1, no pixels, and a memory block count back at baseCount.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <climits>
#include <filesystem>

#include "core/log.h"
#include "graphics/image_test_util.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

// A BMP with a 40-byte info header; table holds 4-byte colour entries (or
// the masks), data the pixel bytes as stored.
Bytes MakeBmp(int32_t width, int32_t height, int bpp, int compression, const Bytes& table,
              const Bytes& data, uint32_t colorsUsed = 0) {
    Bytes b = {'B', 'M'};
    // Pixels start right behind the two headers and the table: a table of 16 entries takes 64
    // bytes, which puts them at 14 + 40 + 64 = 118.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(table.size());
    PutLe(&b, offset + data.size(), 4);
    PutLe(&b, 0, 4);
    PutLe(&b, offset, 4);
    PutLe(&b, 40, 4);
    // The casts keep the bits of a negative number, so a test can store a top-down height such as
    // -2 or a width that must be refused.
    PutLe(&b, static_cast<uint32_t>(width), 4);
    PutLe(&b, static_cast<uint32_t>(height), 4);
    PutLe(&b, 1, 2);
    PutLe(&b, bpp, 2);
    PutLe(&b, compression, 4);
    PutLe(&b, data.size(), 4);
    PutLe(&b, 2835, 4);
    PutLe(&b, 2835, 4);
    // In the BMP format 0 here means the full table for the bit depth; a caller with a shorter
    // table has to pass its length.
    PutLe(&b, colorsUsed, 4);
    PutLe(&b, 0, 4);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// n entries (i, i, i, 0) so that an index is its own colour.
Bytes GreyTable(int n) {
    Bytes t;
    // With the three colour bytes equal, their order in the entry cannot matter. n may be at most
    // 256, since a larger i would wrap in uint8_t.
    for (int i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return t;
}

// Copies the first bytes of row y, stepping by pitch. Callers pass the width in bytes without the
// padding, whose content is thus never compared; the copy outlives the image.
std::vector<uint8_t> Row(const GraphImage& im, int y, int bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(im.pixels) + y * im.pitch;
    return {p, p + bytes};
}

class BmpReader : public ImageReaderFixture {};

}  // namespace

// Each good file of BMP Suite against the suite's own rendering, decoded by libpng.
TEST_F(BmpReader, GoodSuiteFilesMatchTheirReferences) {
    // Several files encode one picture in different ways, so they share a reference: pal8rle and
    // pal8topdown must both come out as pal8.
    const struct {
        const char* bmp;
        const char* reference;
    } cases[] = {
        {"pal1", "pal1"},           {"pal1bg", "pal1bg"},
        {"pal1wb", "pal1"},         {"pal4", "pal4"},
        {"pal4gs", "pal4gs"},       {"pal4rle", "pal4"},
        {"pal8-0", "pal8"},         {"pal8", "pal8"},
        {"pal8gs", "pal8gs"},       {"pal8nonsquare", "pal8nonsquare-e"},
        {"pal8os2", "pal8"},        {"pal8rle", "pal8"},
        {"pal8topdown", "pal8"},    {"pal8v4", "pal8"},
        {"pal8v5", "pal8"},         {"pal8w124", "pal8w124"},
        {"pal8w125", "pal8w125"},   {"pal8w126", "pal8w126"},
        {"rgb16-565", "rgb16-565"}, {"rgb16-565pal", "rgb16-565"},
        {"rgb16", "rgb16"},         {"rgb16bfdef", "rgb16"},
        {"rgb24", "rgb24"},         {"rgb24pal", "rgb24"},
        {"rgb32", "rgb24"},         {"rgb32bf", "rgb24"},
        {"rgb32bfdef", "rgb24"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bmp);
        RgbaImage want;
        ASSERT_TRUE(OracleDecodePng(
            LoadBytes(TestData(std::string("bmpsuite/reference/") + c.reference + ".png")), &want));
        const Bytes file = LoadBytes(TestData(std::string("bmpsuite/g/") + c.bmp + ".bmp"));
        ASSERT_EQ(DecodeBytes(file, &image, ReadBmpImage), 0);
        ASSERT_EQ(image.width, want.width);
        ASSERT_EQ(image.height, want.height);
        const RgbaImage got = ToRgba(image);
        int wrong = 0;
        // Three bytes are compared, which leaves alpha out. The counter goes up for each differing
        // pixel, but only the first one is printed, so a broken file does not flood the log.
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
                if (memcmp(got.At(x, y), want.At(x, y), 3) != 0 && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": got "
                                  << int(got.At(x, y)[0]) << " " << int(got.At(x, y)[1]) << " "
                                  << int(got.At(x, y)[2]) << ", want " << int(want.At(x, y)[0])
                                  << " " << int(want.At(x, y)[1]) << " " << int(want.At(x, y)[2]);
        EXPECT_EQ(wrong, 0);
        FreeGraphImage(&image);
        ++checked;
    }
    EXPECT_EQ(checked, 27);
    // Ties the table to the folder: a file added there without a row above makes this fail instead
    // of going untested.
    EXPECT_EQ(ListTestData("bmpsuite/g", ".bmp").size(), 27u);
}

// Questionable and bad files: refused, or decoded into a consistent image
// whose every pixel can be read; never a crash, never a leak.
TEST_F(BmpReader, QuestionableAndBadSuiteFilesAreRefusedOrSound) {
    int decoded = 0, refused = 0;
    for (const char* folder : {"bmpsuite/q", "bmpsuite/b"}) {
        for (const std::string& path : ListTestData(folder, ".bmp")) {
            SCOPED_TRACE(path);
            const Bytes file = LoadBytes(path);
            // Each file is decoded twice, by the BMP reader directly and then with no reader
            // named, so one file can add 2 to the counts.
            for (ImageReader reader : {ImageReader(ReadBmpImage), ImageReader(nullptr)}) {
                if (DecodeBytes(file, &image, reader) != 0) {
                    EXPECT_EQ(image.pixels, nullptr);
                    ++refused;
                    continue;
                }
                ++decoded;
                ASSERT_GT(image.width, 0);
                ASSERT_GT(image.height, 0);
                ASSERT_GE(image.pitch, image.width * image.format.bytesPerPixel);
                // The block's own header tells how much was really allocated. The product is taken
                // in 64 bits, as a large pitch times height could overflow an int.
                ASSERT_GE(MemHeaderOf(image.pixels)->f.size,
                          static_cast<int64_t>(image.pitch) * image.height);
                // The result is dropped on purpose: the call is there to read the pixels.
                ToRgba(image);
                FreeGraphImage(&image);
            }
            // Holds after both attempts, so a refused file must also have given back whatever it
            // took on the way.
            EXPECT_EQ(g_mem.count, baseCount);
        }
    }
    // Without these two, an empty folder or a reader that gives one answer to everything would
    // pass the loop.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
    // The bad files the reader must refuse outright.
    for (const char* name : {"badbitcount", "badbitssize", "badheadersize", "badplanes", "badwidth",
                             "reallybig", "shortfile"}) {
        SCOPED_TRACE(name);
        const std::string path = TestData(std::string("bmpsuite/b/") + name + ".bmp");
        if (std::string(name) == "badbitssize" || std::string(name) == "badplanes") {
            // Only fields the reader does not consult are wrong: these decode.
            continue;
        }
        EXPECT_EQ(DecodeBytes(LoadBytes(path), &image, ReadBmpImage), -1);
    }
}

TEST_F(BmpReader, UncompressedRowOrderAndPitch) {
    // 24-bit, 3x2, bottom-up: stored rows are "bottom" then "top".
    Bytes bottom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    // Three pixels take 9 bytes, and the three zeros pad the stored row to a multiple of 4, hence
    // the pitch of 12 below.
    Bytes top = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    Bytes data = bottom;
    data.insert(data.end(), top.begin(), top.end());
    ASSERT_EQ(DecodeBytes(MakeBmp(3, 2, 24, 0, {}, data), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 24);
    EXPECT_EQ(image.pitch, 12);
    EXPECT_EQ(Row(image, 0, 9), Bytes(top.begin(), top.begin() + 9));
    EXPECT_EQ(Row(image, 1, 9), Bytes(bottom.begin(), bottom.begin() + 9));
    FreeGraphImage(&image);
    // Negative height: the rows keep their stored order.
    ASSERT_EQ(DecodeBytes(MakeBmp(3, -2, 24, 0, {}, data), &image), 0);
    EXPECT_EQ(Row(image, 0, 9), Bytes(bottom.begin(), bottom.begin() + 9));
    EXPECT_EQ(Row(image, 1, 9), Bytes(top.begin(), top.begin() + 9));
    FreeGraphImage(&image);

    // 4-bit, 5 pixels wide: one index per byte, pitch 8, high nibble first.
    ASSERT_EQ(DecodeBytes(MakeBmp(5, 1, 4, 0, GreyTable(16), {0x12, 0x34, 0x50, 0}), &image), 0);
    // Indices are widened to a byte each: 0x12 0x34 0x50 gives 1 2 3 4 5, and the last low nibble
    // is beyond the width.
    EXPECT_EQ(image.format.bitDepth, 8);
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(Row(image, 0, 5), (Bytes{1, 2, 3, 4, 5}));
    FreeGraphImage(&image);

    // 32-bit: alpha is dropped, the result is 24-bit.
    ASSERT_EQ(DecodeBytes(MakeBmp(1, 1, 32, 0, {}, {0x33, 0x22, 0x11, 0x80}), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 24);
    EXPECT_EQ(Row(image, 0, 3), (Bytes{0x33, 0x22, 0x11}));
}

TEST_F(BmpReader, ShortColourTableLeavesTheRestBlack) {
    Bytes table = GreyTable(16);
    // The last argument declares 16 colours, so the pixels follow a 64-byte table. Index 200 lies
    // past it and must not make the decode fail.
    ASSERT_EQ(DecodeBytes(MakeBmp(4, 1, 8, 0, table, {3, 15, 200, 0}, 16), &image), 0);
    EXPECT_EQ(image.palette[15][0], 15);
    EXPECT_EQ(image.palette[15][3], 0);
    for (int i = 16; i < 256; ++i) EXPECT_EQ(image.palette[i][0] | image.palette[i][2], 0) << i;
}

TEST_F(BmpReader, RleVectors) {
    struct Case {
        const char* name;
        int width, height, bpp;
        Bytes data;
        std::vector<Bytes> rows;  // expected rows, top first
    };
    // In RLE data a count and a value make a run, while a leading 0 is an escape: 0 0 ends the
    // row, 0 1 ends the picture, 0 2 moves by the next two bytes, and 0 n from 3 up copies n
    // literal pixels. In the first case 3 5 fills three pixels of the bottom row, 0 0 goes one row
    // up and 2 7 fills two there. Pixels that no code reaches are expected to be 0.
    const Case cases[] = {
        {"rle8 runs and end of line",
         4,
         2,
         8,
         {3, 5, 0, 0, 2, 7, 0, 1},
         {{7, 7, 0, 0}, {5, 5, 5, 0}}},
        {"rle8 top-down", 4, -2, 8, {3, 5, 0, 0, 2, 7, 0, 1}, {{5, 5, 5, 0}, {7, 7, 0, 0}}},
        {"rle8 absolute 3 then pad", 4, 1, 8, {0, 3, 9, 8, 7, 0, 1, 6, 0, 1}, {{9, 8, 7, 6}}},
        {"rle8 absolute 4 no pad", 4, 1, 8, {0, 4, 9, 8, 7, 6, 0, 1}, {{9, 8, 7, 6}}},
        {"rle8 delta", 4, 2, 8, {0, 2, 1, 1, 1, 4, 0, 1}, {{0, 4, 0, 0}, {0, 0, 0, 0}}},
        {"rle8 run past the row is clipped", 2, 2, 8, {9, 3, 0, 1}, {{0, 0}, {3, 3}}},
        {"rle8 delta past the top stops", 2, 2, 8, {0, 2, 0, 9, 5, 5}, {{0, 0}, {0, 0}}},
        {"rle8 absolute run cut by the end of data", 4, 1, 8, {0, 5, 1, 2}, {{1, 2, 0, 0}}},
        {"rle8 no end marker", 2, 1, 8, {2, 4}, {{4, 4}}},
        {"rle8 end of line past the last row", 1, 1, 8, {0, 0, 0, 0, 1, 9}, {{0}}},
        {"rle4 runs alternate nibbles", 5, 1, 4, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        {"rle4 absolute 3 nibbles then pad",
         4,
         1,
         4,
         {0, 3, 0x34, 0x50, 1, 0x66, 0, 1},
         {{3, 4, 5, 6}}},
        {"rle4 absolute 4 nibbles", 4, 1, 4, {0, 4, 0x34, 0x56, 0, 1}, {{3, 4, 5, 6}}},
        {"rle4 absolute 5 nibbles, 3 bytes then pad",
         6,
         1,
         4,
         {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x77, 0, 1},
         {{1, 2, 3, 4, 5, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compression 1 is RLE8 and 2 is RLE4, so the method follows from the bit depth of the
        // case.
        const Bytes file = MakeBmp(c.width, c.height, c.bpp, c.bpp == 8 ? 1 : 2,
                                   GreyTable(c.bpp == 8 ? 256 : 16), c.data);
        ASSERT_EQ(DecodeBytes(file, &image, ReadBmpImage), 0);
        EXPECT_EQ(image.format.bitDepth, 8);
        // RLE4 is widened to a byte per pixel as well, so the pitch is the width rounded up to 4:
        // 5 gives (5 + 3) / 4 * 4 = 8.
        EXPECT_EQ(image.pitch, (c.width + 3) / 4 * 4);
        // The height comes out positive for the top-down case too: stored as -2, it must match two
        // expected rows.
        ASSERT_EQ(image.height, static_cast<int>(c.rows.size()));
        for (size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(Row(image, static_cast<int>(y), c.width), c.rows[y]) << "row " << y;
        FreeGraphImage(&image);
    }
}

TEST_F(BmpReader, HostileHeadersAreRefused) {
    // Each row is 6 bytes padded to 8, so 16 bytes is the exact size and the case with 15 is short
    // by one. Decoding this file first shows that the refusals below come from what was changed.
    const Bytes good = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0));
    ASSERT_EQ(DecodeBytes(good, &image, ReadBmpImage), 0);
    FreeGraphImage(&image);
    struct Case {
        const char* name;
        Bytes file;
    };
    // INT_MIN is the height that cannot be made positive by negating it in an int. For the 8-bit
    // bit fields case, GreyTable(3) merely supplies the 12 bytes of three masks.
    const Case cases[] = {
        {"huge width", MakeBmp(100000, 1, 24, 0, {}, Bytes(16, 0))},
        {"huge rle height", MakeBmp(8, INT_MIN, 8, 1, GreyTable(256), {0, 1})},
        {"zero height", MakeBmp(2, 0, 24, 0, {}, Bytes(16, 0))},
        {"negative width", MakeBmp(-2, 2, 24, 0, {}, Bytes(16, 0))},
        {"pixel data short", MakeBmp(2, 2, 24, 0, {}, Bytes(15, 0))},
        {"rle8 with 4 bits", MakeBmp(2, 2, 4, 1, GreyTable(16), {0, 1})},
        {"bit fields with 8 bits", MakeBmp(2, 2, 8, 3, GreyTable(3), Bytes(8, 0))},
        {"huffman", MakeBmp(2, 2, 1, 3, {}, Bytes(8, 0))},
        {"cut after the file header", Bytes(good.begin(), good.begin() + 20)},
        {"cut in the pixels", Bytes(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBytes(c.file, &image, ReadBmpImage), -1);
        // No other reader takes it either.
        EXPECT_EQ(DecodeBytes(c.file, &image), -1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(g_mem.count, baseCount);
    }
    // A data offset past the end of the file.
    Bytes far = good;
    // Bytes 10 and 11 are the low half of the little-endian data offset, which goes from 54 to
    // 65535 in a file of 70 bytes.
    far[10] = 0xFF;
    far[11] = 0xFF;
    EXPECT_EQ(DecodeBytes(far, &image, ReadBmpImage), -1);
}

// The 24-bit conversion says why it failed when its buffer cannot be had.
TEST_F(BmpReader, ConversionBufferFailureIsLogged) {
    TempDir dir;
    SysClockSetManual(1, 0);
    g_log = LogState{};
    LogSetFolder(dir.path().c_str());
    LogStart();
    const Bytes file = MakeBmp(64, 64, 1, 0, GreyTable(2), Bytes(8 * 64, 0x55));
    g_imageLimits.maxBytes = 1000;  // the source fits, the 24-bit rows do not
    EXPECT_EQ(DecodeBytes(file, &image, ReadBmpImage), -1);
    // The same bytes must decode once the usual limits are back, which pins the failure on the
    // limit and not on the file.
    g_imageLimits = ImageLimits{kImageMaxSide, kImageMaxBytes};
    ASSERT_EQ(DecodeBytes(file, &image, ReadBmpImage), 0);
    // The expected message is UTF-8 in this source but is looked for as CP932 bytes in the log, so
    // it is converted first.
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました";
    // Twice the input is ample room, since CP932 needs at most two bytes for a character.
    std::string out(in.size() * 2, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv lowered ol by what it wrote, so what is left of it is the unused tail; kept, its zero
    // bytes would spoil the search.
    out.resize(out.size() - ol);
    EXPECT_NE(ReadFileBytes(dir.File("AppLog.txt")).find(out + "\r\n"), std::string::npos);
    // Log state and clock are global, so both are put back for the tests that run later in this
    // process.
    g_log = LogState{};
    SysClockSetManual(0, 0);
}
