#include <gtest/gtest.h>

#include "graphics/image_test_util.h"

namespace {

class PngReader : public ImageReaderFixture {};

}  // namespace

// Every PngSuite file against libpng's own full expansion of the same file:
// colour everywhere, alpha where the decoded format keeps it.
TEST_F(PngReader, SuiteFilesMatchLibpng) {
    std::vector<std::string> files = ListTestData("pngsuite", ".png");
    for (const std::string& f : ListTestData("pngsuite/interlaced", ".png")) files.push_back(f);
    ASSERT_EQ(files.size(), 60u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Bytes file = LoadBytes(path);
        RgbaImage want;
        ASSERT_TRUE(OracleDecodePng(file, &want));
        // The table's earlier readers must not claim it.
        ASSERT_EQ(DecodeBytes(file, &image), 0);
        ASSERT_EQ(image.width, want.width);
        ASSERT_EQ(image.height, want.height);
        const RgbaImage got = ToRgba(image);
        const int compared = image.format.alphaWidth ? 4 : 3;
        int wrong = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
                if (memcmp(got.At(x, y), want.At(x, y), compared) != 0 && wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y;
        EXPECT_EQ(wrong, 0);
        FreeGraphImage(&image);
    }
}

TEST_F(PngReader, DecodedFormsFollowTheColourType) {
    const struct {
        const char* file;
        int bitDepth;
        int alphaWidth;
        int pitchPerPixel;
    } cases[] = {
        {"basn0g01", 8, 0, 1},  // grey: grey palette
        {"basn0g16", 8, 0, 1},  // 16-bit grey: high byte
        {"basn2c08", 24, 0, 3},  {"basn2c16", 24, 0, 3}, {"basn3p04", 8, 0, 1},  // palette kept
        {"basn4a08", 16, 0, 2},  // grey with alpha: alpha unused
        {"basn4a16", 16, 0, 2},  {"basn6a08", 32, 8, 4}, {"basn6a16", 32, 8, 4},
        {"ftbrn2c08", 32, 8, 4},  // RGB with transparency: expanded to alpha
        {"ftbbn3p08", 32, 8, 4},  // palette with transparency: expanded
        {"ftbbn0g04", 16, 0, 2},  // grey with transparency: grey with unused alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(DecodeBytes(LoadBytes(TestData(std::string("pngsuite/") + c.file + ".png")),
                              &image, ReadPngImage),
                  0);
        EXPECT_EQ(image.format.bitDepth, c.bitDepth);
        EXPECT_EQ(image.format.alphaWidth, c.alphaWidth);
        EXPECT_EQ(image.pitch, image.width * c.pitchPerPixel);
        if (c.bitDepth == 16) {
            EXPECT_EQ(image.format.redMask, 0xFFu);
            EXPECT_EQ(image.format.unusedMask, 0xFF00u);
        }
        FreeGraphImage(&image);
    }
    // A 16-entry palette gives 256 entries, the rest zero.
    ASSERT_EQ(DecodeBytes(LoadBytes(TestData("pngsuite/basn3p04.png")), &image, ReadPngImage), 0);
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(image.palette[i][0] | image.palette[i][1] | image.palette[i][2], 0);
}

TEST_F(PngReader, DamagedFilesFailCleanly) {
    const Bytes good = LoadBytes(TestData("pngsuite/basn2c08.png"));
    ASSERT_GT(good.size(), 100u);
    std::vector<Bytes> bad;
    for (size_t cut :
         {size_t{4}, size_t{8}, size_t{33}, size_t{60}, good.size() / 2, good.size() - 13})
        bad.emplace_back(good.begin(), good.begin() + cut);
    Bytes crc = good;
    crc[40] ^= 0x55;  // inside the image data
    bad.push_back(crc);
    Bytes huge = good;
    huge[16] = 0x7F;  // width 2^31 - ...: past every limit
    bad.push_back(huge);
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DecodeBytes(bad[i], &image, ReadPngImage), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(g_mem.count, baseCount);
    }
}

namespace {

void AppendToBytes(png_structp png, png_bytep data, size_t size) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// An 8-bit RGB (3) or RGBA (4) PNG of the given pixels, rows back to back.
Bytes EncodeRgbPng(const Bytes& pixels, int width, int height, int channels) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &pixels[static_cast<size_t>(y) * width * channels]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// Colour rows are turned into blue-green-red in blocks of pixels with a
// pixel-by-pixel tail: widths around the block sizes must keep every pixel.
TEST_F(PngReader, ColourRowsOfEveryWidthKeepTheirPixels) {
    uint32_t seed = 7;
    for (int channels : {3, 4})
        for (int width : {1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 50}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, width " << width);
            const int height = 3;
            Bytes pixels(static_cast<size_t>(width) * height * channels);
            for (uint8_t& b : pixels) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<uint8_t>(seed >> 16);
            }
            ASSERT_EQ(
                DecodeBytes(EncodeRgbPng(pixels, width, height, channels), &image, ReadPngImage),
                0);
            ASSERT_EQ(image.pitch, width * channels);
            const RgbaImage got = ToRgba(image);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* want = &pixels[(static_cast<size_t>(y) * width + x) * channels];
                    ASSERT_EQ(memcmp(got.At(x, y), want, channels), 0) << x << "," << y;
                }
            FreeGraphImage(&image);
        }
}
