// The engine's own readers of simple formats: TGA, DDS and BGRA.
#include <gtest/gtest.h>

#include <array>

#include "graphics/image_test_util.h"

namespace {

// The fields come to 18 bytes, so the ID starts at offset 18 and a colour map or pixels follow it.
// Offset 8 is the low byte of the x origin, which one refused case below patches directly. The ID
// is filled with 0xEE, so a reader that failed to skip it would show those bytes as pixels.
Bytes TgaHeader(int type, int width, int height, int depth, int descriptor, int idLength = 0,
                int mapType = 0, int mapFirst = 0, int mapLength = 0, int mapBits = 0) {
    Bytes b;
    b.push_back(static_cast<uint8_t>(idLength));
    b.push_back(static_cast<uint8_t>(mapType));
    b.push_back(static_cast<uint8_t>(type));
    PutLe(&b, mapFirst, 2);
    PutLe(&b, mapLength, 2);
    b.push_back(static_cast<uint8_t>(mapBits));
    PutLe(&b, 0, 2);
    PutLe(&b, 0, 2);
    PutLe(&b, width, 2);
    PutLe(&b, height, 2);
    b.push_back(static_cast<uint8_t>(depth));
    b.push_back(static_cast<uint8_t>(descriptor));
    for (int i = 0; i < idLength; ++i) b.push_back(0xEE);
    return b;
}

// The first argument is taken by value, so constants such as kP can be passed without being
// changed.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Four distinct 24-bit pixels P, Q, R, S.
const Bytes kP = {1, 2, 3}, kQ = {4, 5, 6}, kR = {7, 8, 9}, kS = {10, 11, 12};

// A 2x2 TGA of the given type storing P Q R S in file order.
Bytes TgaPqrs(int type, int descriptor, int idLength = 0) {
    // Types 1 and 9 store 8-bit indices into a map of four 24-bit entries, types 2 and 10 the
    // colours themselves. All four describe the same picture, so one expected result serves them
    // all.
    const bool mapped = type == 1 || type == 9;
    Bytes b = mapped ? TgaHeader(type, 2, 2, 8, descriptor, idLength, 1, 0, 4, 24)
                     : TgaHeader(type, 2, 2, 24, descriptor, idLength);
    // The map sits between the ID and the pixel data, and its entries are P Q R S, so index 0
    // means P and index 3 means S.
    if (mapped) b = Cat(Cat(Cat(Cat(b, kP), kQ), kR), kS);
    switch (type) {
        case 1:
            return Cat(b, {0, 1, 2, 3});
        case 9:
            // A packet byte holds the pixel count less one in its low seven bits, and a set top
            // bit marks a run. 0x03 is therefore a raw packet of four indices, which carries on
            // over the end of the two-pixel first row.
            return Cat(b, {0x03, 0, 1, 2, 3});
        case 2:
            return Cat(Cat(Cat(Cat(b, kP), kQ), kR), kS);
        default:  // 10: a raw packet of two, a run of one, a raw packet of one
            return Cat(Cat(Cat(Cat(Cat(Cat(b, {0x01}), kP), kQ), Cat({0x80}, kR)), {0x00}), kS);
    }
}

// Copies pitch times height bytes, so any padding at the end of a row is part of the comparison.
Bytes Pixels(const GraphImage& im) {
    const uint8_t* p = static_cast<const uint8_t*>(im.pixels);
    return {p, p + static_cast<size_t>(im.pitch) * im.height};
}

// Builds the 4-byte magic, a 124-byte description and then the data, which starts at offset 128.
// Height is stored before width, although the parameters come the other way round.
Bytes DdsFile(uint32_t flags, int width, int height, uint32_t pitch, uint32_t pfFlags,
              uint32_t code, uint32_t bits, std::array<uint32_t, 4> masks, const Bytes& data) {
    Bytes b = {'D', 'D', 'S', ' '};
    PutLe(&b, 124, 4);
    PutLe(&b, flags, 4);
    PutLe(&b, height, 4);
    PutLe(&b, width, 4);
    PutLe(&b, pitch, 4);
    // Only 24 bytes are written so far. The zeros up to offset 76 put the 32-byte pixel format
    // block where readers look for it.
    b.resize(76, 0);
    PutLe(&b, 32, 4);
    PutLe(&b, pfFlags, 4);
    PutLe(&b, code, 4);
    PutLe(&b, bits, 4);
    for (uint32_t m : masks) PutLe(&b, m, 4);
    // The four masks end at offset 108; the rest of the description is zero.
    b.resize(128, 0);
    return Cat(b, data);
}

// The tests reuse one image, so each successful decode must be freed before the next. Otherwise
// the later comparisons of g_mem.count with baseCount would fail.
class RawReaders : public ImageReaderFixture {};

}  // namespace

// The file always holds the rows P Q and R S. Bit 0x20 means the first stored row is the top one,
// and 0x10 that rows run right to left. With 0x10 alone, R S becomes the top row and is mirrored,
// giving S R Q P.
TEST_F(RawReaders, TgaTypesTimesOrigins) {
    const struct {
        int descriptor;
        Bytes want;  // top row first, left to right
    } origins[] = {
        {0x00, Cat(Cat(Cat(kR, kS), kP), kQ)},  // bottom-up
        {0x20, Cat(Cat(Cat(kP, kQ), kR), kS)},  // top-down: as stored
        {0x10, Cat(Cat(Cat(kS, kR), kQ), kP)},  // bottom-up, right to left
        {0x30, Cat(Cat(Cat(kQ, kP), kS), kR)},  // top-down, right to left
    };
    for (int type : {1, 2, 9, 10}) {
        for (const auto& o : origins) {
            SCOPED_TRACE(testing::Message() << "type " << type << " descriptor " << o.descriptor);
            // No reader is named here, so the table of readers has to arrive at the TGA one by
            // itself; the second decode below names it.
            ASSERT_EQ(DecodeBytes(TgaPqrs(type, o.descriptor), &image), 0);
            EXPECT_EQ(image.format.bitDepth, 24);  // a 24-bit colour map gives a 24-bit image
            // Two pixels of three bytes, with no padding to a multiple of four.
            EXPECT_EQ(image.pitch, 6);
            EXPECT_EQ(Pixels(image), o.want);
            FreeGraphImage(&image);
            // An image ID is skipped.
            ASSERT_EQ(DecodeBytes(TgaPqrs(type, o.descriptor, 5), &image, ReadTgaImage), 0);
            EXPECT_EQ(Pixels(image), o.want);
            FreeGraphImage(&image);
        }
    }
}

TEST_F(RawReaders, TgaPacketsAndLimits) {
    // A run claiming 128 pixels fills the four there are and stops.
    ASSERT_EQ(DecodeBytes(Cat(Cat(TgaHeader(10, 2, 2, 24, 0x20), {0xFF}), kP), &image), 0);
    // 0xFF is a run of 127 + 1 pixels. It also has to continue from the first row into the second.
    EXPECT_EQ(Pixels(image), Cat(Cat(Cat(kP, kP), kP), kP));
    FreeGraphImage(&image);

    // 16 bits: the top bit is not alpha; 0x8000 is black.
    ASSERT_EQ(DecodeBytes(Cat(TgaHeader(2, 1, 1, 16, 0x20), {0x00, 0x80}), &image), 0);
    EXPECT_EQ(image.format.alphaWidth, 0);
    EXPECT_EQ(image.format.unusedMask, 0x8000u);
    // The stored bytes 00 80 read as 0x8000. With no alpha channel in the format, the pixel comes
    // out opaque.
    EXPECT_EQ(ToRgba(image).rgba, (Bytes{0, 0, 0, 255}));
    FreeGraphImage(&image);

    // 32 bits keep their alpha.
    ASSERT_EQ(DecodeBytes(Cat(TgaHeader(2, 1, 1, 32, 0x20), {1, 2, 3, 4}), &image), 0);
    EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
    FreeGraphImage(&image);

    // A true-colour file carrying a colour map: the pixels follow the map.
    ASSERT_EQ(
        DecodeBytes(Cat(Cat(TgaHeader(2, 1, 1, 24, 0x20, 0, 1, 0, 2, 24), Bytes(6, 0xAA)), kQ),
                    &image, ReadTgaImage),
        0);
    // The map is two entries of three bytes, all 0xAA. A reader that did not step over it would
    // return AA AA AA instead of Q.
    EXPECT_EQ(Pixels(image), kQ);
    FreeGraphImage(&image);

    // The footer is not pixel data: packets that would need its bytes are short.
    Bytes footer(26, 0);
    // The 18 bytes are the 17 characters of the signature and its terminating zero, which end the
    // 26-byte footer exactly.
    memcpy(footer.data() + 8, "TRUEVISION-XFILE.", 18);
    // The packet promises four pixels, 12 bytes, but only six follow. The footer's 26 bytes would
    // be enough to cover the missing six.
    const Bytes cut = Cat(Cat(Cat(TgaHeader(10, 2, 2, 24, 0x20), {0x03}), kP), kQ);
    EXPECT_EQ(DecodeBytes(Cat(cut, footer), &image, ReadTgaImage), -1);
    footer[8] = 'X';  // no footer: the same bytes are taken as pixels
    ASSERT_EQ(DecodeBytes(Cat(cut, footer), &image, ReadTgaImage), 0);
    FreeGraphImage(&image);

    // 1024 wide is accepted.
    Bytes wide = TgaHeader(10, 1024, 1, 24, 0x20);
    // Eight runs of 128 pixels make up the 1024.
    for (int i = 0; i < 8; ++i) wide = Cat(Cat(wide, {0xFF}), kP);
    ASSERT_EQ(DecodeBytes(wide, &image, ReadTgaImage), 0);
    EXPECT_EQ(image.width, 1024);
    FreeGraphImage(&image);

    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes full = TgaPqrs(2, 0x20);
    // The RLE cases stop at different points: 0x82 covers three of the four pixels and no packet
    // follows, 0x83 has two of the three bytes of its run value, and the raw packet 0x03 has two
    // of its four pixels.
    const Case refused[] = {
        {"4096 wide", Cat(TgaHeader(10, 4096, 1, 24, 0x20), Cat({0xFF}, kP))},
        {"zero high", TgaHeader(2, 2, 0, 24, 0x20)},
        {"grey type 3", Cat(TgaHeader(3, 1, 1, 8, 0x20), {7})},
        {"grey RLE type 11", Cat(TgaHeader(11, 1, 1, 8, 0x20), {0x80, 7})},
        {"8-bit true colour", Cat(TgaHeader(2, 1, 1, 8, 0x20), {7})},
        {"15-bit colour map", Cat(Cat(TgaHeader(1, 1, 1, 8, 0x20, 0, 1, 0, 1, 15), {0, 0}), {0})},
        {"16-bit indices", Cat(Cat(TgaHeader(1, 1, 1, 16, 0x20, 0, 1, 0, 1, 24), kP), {0, 0})},
        {"colour map past 256 entries", Cat(TgaHeader(1, 1, 1, 8, 0x20, 0, 1, 200, 100, 24), Bytes(301, 0))},
        {"colour map cut short", Cat(TgaHeader(1, 1, 1, 8, 0x20, 0, 1, 0, 4, 24), Bytes(5, 0))},
        {"raw pixels cut short", Bytes(full.begin(), full.end() - 1)},
        {"RLE cut in a raw packet", Cat(TgaHeader(10, 2, 2, 24, 0x20), {0x03, 1, 2, 3, 4, 5, 6})},
        {"RLE cut before the last packet", Cat(Cat(TgaHeader(10, 2, 2, 24, 0x20), {0x82}), kP)},
        {"RLE cut in a run value", Cat(TgaHeader(10, 2, 2, 24, 0x20), {0x83, 1, 2})},
        {"mapped RLE cut short", Cat(Cat(TgaHeader(9, 2, 2, 8, 0x20, 0, 1, 0, 1, 24), kP), {0x82, 0})},
        {"header only", Bytes(full.begin(), full.begin() + 18)},
        {"x origin", [] { Bytes b = TgaPqrs(2, 0x20); b[8] = 1; return b; }()},
    };
    // A refusal must leave no pixels in the image and no extra allocation, even when the reader
    // fails halfway through the data.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBytes(c.file, &image, ReadTgaImage), -1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(g_mem.count, baseCount);
    }
}

TEST_F(RawReaders, DdsFormatsPitchAndTruncation) {
    const Bytes px32 = {1, 2, 3, 4, 5, 6, 7, 8};
    // Masks with alpha pixels: 32-bit ARGB.
    ASSERT_EQ(
        DecodeBytes(DdsFile(0, 2, 1, 0, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, px32),
                    &image),
        0);
    EXPECT_EQ(image.format.bitDepth, 32);
    EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image.format.alphaShift, 24);
    // The flags are 0, so the pitch field is not used and the pitch follows from the width: 2
    // pixels of 4 bytes.
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(Pixels(image), px32);
    FreeGraphImage(&image);

    // A format code of the table: R5G6B5.
    ASSERT_EQ(DecodeBytes(DdsFile(0, 2, 1, 0, 0x4, 23, 0, {}, {1, 2, 3, 4}), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 16);
    EXPECT_EQ(image.format.redMask, 0xF800u);
    EXPECT_EQ(image.format.greenWidth, 6);
    FreeGraphImage(&image);
    // A2B10G10R10: red in the low bits.
    ASSERT_EQ(DecodeBytes(DdsFile(0, 1, 1, 0, 0x4, 31, 0, {}, {0xFF, 3, 0, 0xC0}), &image), 0);
    // The four bytes read as 0xC00003FF: the low ten bits, red, are all set, and so are the top
    // two, alpha. Both must scale up to 255.
    EXPECT_EQ(ToRgba(image).rgba, (Bytes{255, 0, 0, 255}));
    FreeGraphImage(&image);

    // The pitch field counts when the flags say so; extra bytes per row are kept.
    const Bytes padded = {1, 2,  3,  4,  5,  6,  7,  8,  0, 0, 0, 0,
                          9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
    ASSERT_EQ(DecodeBytes(
                  DdsFile(0x8, 2, 2, 12, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, padded),
                  &image),
              0);
    // Each row is 8 bytes of pixels and 4 of padding. The rows are kept as stored, so code that
    // walks this image must step by pitch, not by width times 4.
    EXPECT_EQ(image.pitch, 12);
    EXPECT_EQ(Pixels(image), padded);
    FreeGraphImage(&image);

    // Plain RGB masks without alpha are taken too.
    ASSERT_EQ(DecodeBytes(DdsFile(0, 1, 1, 0, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3}),
                          &image, ReadDdsImage),
              0);
    EXPECT_EQ(image.format.bitDepth, 24);
    FreeGraphImage(&image);

    struct Case {
        const char* name;
        Bytes file;
    };
    const std::array<uint32_t, 4> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The sizes are chosen close to the limits: a row of two 32-bit pixels needs 8 bytes but the
    // short pitch says 4, and the cut surface has 15 of its 16 bytes. The huge pitch would turn
    // negative if it were held in a signed 32-bit integer.
    const Case refused[] = {
        {"unknown code", DdsFile(0, 1, 1, 0, 0x4, 36, 0, {}, Bytes(8, 0))},
        {"compressed", DdsFile(0, 4, 4, 0, 0x4, 0x31545844, 0, {}, Bytes(8, 0))},
        {"code with other flags", DdsFile(0, 1, 1, 0, 0x5, 21, 0, {}, Bytes(4, 0))},
        {"no format flags", DdsFile(0, 1, 1, 0, 0, 0, 32, argb, Bytes(4, 0))},
        {"odd bit count", DdsFile(0, 1, 1, 0, 0x41, 0, 12, argb, Bytes(4, 0))},
        {"pitch shorter than a row", DdsFile(0x8, 2, 1, 4, 0x41, 0, 32, argb, Bytes(8, 0))},
        {"huge pitch", DdsFile(0x8, 2, 1, 0xFFFFFFF0u, 0x41, 0, 32, argb, Bytes(8, 0))},
        {"surface cut short", DdsFile(0, 2, 2, 0, 0x41, 0, 32, argb, Bytes(15, 0))},
        {"huge size", DdsFile(0, 40000, 1, 0, 0x41, 0, 32, argb, Bytes(8, 0))},
        {"zero width", DdsFile(0, 0, 1, 0, 0x41, 0, 32, argb, Bytes(8, 0))},
        {"description cut short", Bytes(60, 'D')},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBytes(c.file, &image, ReadDdsImage), -1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(g_mem.count, baseCount);
    }
}

TEST_F(RawReaders, BgraLayouts) {
    // The header is 16 bytes: the magic, then the layout, width and height in four bytes each,
    // with pixels straight after it.
    auto header = [](uint32_t layout, uint32_t w, uint32_t h) {
        Bytes b = {'B', 'G', 'R', 'A'};
        PutLe(&b, layout, 4);
        PutLe(&b, w, 4);
        PutLe(&b, h, 4);
        return b;
    };
    const Bytes px = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(DecodeBytes(Cat(header(0x08080808, 2, 1), px), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 32);
    EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(Pixels(image), px);
    FreeGraphImage(&image);

    // 16 bits per channel keep their high bytes.
    ASSERT_EQ(
        DecodeBytes(Cat(header(0x10101010, 1, 1), {0xFF, 0x12, 0x00, 0x34, 0x00, 0x56, 0xFF, 0xFF}),
                    &image),
        0);
    uint32_t v;
    memcpy(&v, image.pixels, 4);
    // The 16-bit samples are 0x12FF, 0x3400, 0x5600 and 0xFFFF. Their high bytes 12 34 56 FF, read
    // as one little-endian word, give this value; low bytes are dropped, not rounded, so 0x12FF
    // stays 0x12.
    EXPECT_EQ(v, 0xFF563412u);
    FreeGraphImage(&image);

    // Two files are one byte short of their 8 bytes of pixels, and the last ends inside the
    // header. 30000 x 30000 x 4 is 3.6 billion bytes, which fits an unsigned 32-bit integer but
    // not a signed one; sides of 0xFFFFFFFF read as -1 when signed, and their product as signed
    // numbers is a harmless-looking 1.
    for (const Bytes& bad :
         {Cat(header(0x08080808, 2, 1), Bytes(7, 0)), Cat(header(0x10101010, 1, 1), Bytes(7, 0)),
          Cat(header(0x08080807, 1, 1), Bytes(4, 0)), Cat(header(0x08080808, 0, 1), Bytes(4, 0)),
          Cat(header(0x08080808, 0xFFFFFFFF, 0xFFFFFFFF), Bytes(4, 0)),
          Cat(header(0x08080808, 30000, 30000), Bytes(4, 0)), Bytes{'B', 'G', 'R', 'A', 8, 8, 8}}) {
        EXPECT_EQ(DecodeBytes(bad, &image, ReadBgraImage), -1);
        EXPECT_EQ(g_mem.count, baseCount);
    }
}
