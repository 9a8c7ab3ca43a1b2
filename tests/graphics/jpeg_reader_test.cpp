#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "graphics/image_test_util.h"

namespace {

// A JPEG made by libjpeg from width x height pixels of the given colour
// space (samples interleaved).
Bytes EncodeJpeg(int width, int height, J_COLOR_SPACE space, int components, const Bytes& samples,
                 bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    if (space == JCS_CMYK) jpeg_set_colorspace(&c, JCS_CMYK);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&samples[c.next_scanline * width * components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    free(out);
    return b;
}

// The oracle: libjpeg's own decoding of the file to RGB or grey.
Bytes DecodeWithLibjpeg(const Bytes& file, J_COLOR_SPACE space) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = space;
    jpeg_start_decompress(&d);
    Bytes pixels(static_cast<size_t>(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &pixels[d.output_scanline * d.output_width * d.output_components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

Bytes Pattern(int width, int height, int components) {
    Bytes b(static_cast<size_t>(width) * height * components);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    return b;
}

class JpegReader : public ImageReaderFixture {};

}  // namespace

// Odd widths, colour and grey: the same samples libjpeg gives, colour in
// blue-green-red order, rows not padded.
TEST_F(JpegReader, MatchesLibjpegForOddWidthsAndGrey) {
    for (int width : {1, 3, 17, 33}) {
        for (int grey : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " grey " << grey);
            const int comps = grey ? 1 : 3;
            const Bytes file =
                EncodeJpeg(width, 5, grey ? JCS_GRAYSCALE : JCS_RGB, comps,
                           Pattern(width, 5, comps), width == 33);  // 33: progressive
            const Bytes want = DecodeWithLibjpeg(file, grey ? JCS_GRAYSCALE : JCS_RGB);
            ASSERT_EQ(DecodeBytes(file, &image), 0);
            ASSERT_EQ(image.width, width);
            ASSERT_EQ(image.height, 5);
            EXPECT_EQ(image.pitch, width * comps);
            EXPECT_EQ(image.format.bitDepth, grey ? 8 : 24);
            const uint8_t* p = static_cast<const uint8_t*>(image.pixels);
            Bytes got(p, p + want.size());
            if (!grey) {
                for (size_t i = 0; i < got.size(); i += 3) std::swap(got[i], got[i + 2]);
            }
            EXPECT_EQ(got, want);
            if (grey) {
                EXPECT_EQ(image.palette[200][1], 200);
            }
            FreeGraphImage(&image);
        }
    }
}

TEST_F(JpegReader, CmykIsConvertedToColour) {
    // Adobe-style CMYK stores inverted inks: (255, 0, 255, 255) is magenta on white.
    Bytes samples;
    for (int i = 0; i < 64; ++i) samples.insert(samples.end(), {255, 0, 255, 255});
    const Bytes file = EncodeJpeg(8, 8, JCS_CMYK, 4, samples);
    ASSERT_EQ(DecodeBytes(file, &image, ReadJpegImage), 0);
    EXPECT_EQ(image.format.bitDepth, 24);
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(p[3 * i + 0], 255, 3);  // blue
        EXPECT_NEAR(p[3 * i + 1], 0, 3);    // green
        EXPECT_NEAR(p[3 * i + 2], 255, 3);  // red
    }
}

TEST_F(JpegReader, TruncatedAndForeignDataQuietly) {
    const Bytes file = EncodeJpeg(64, 64, JCS_RGB, 3, Pattern(64, 64, 3));
    // Cut inside the scan: the rows there are decoded, the rest filled in.
    testing::internal::CaptureStderr();
    ASSERT_EQ(
        DecodeBytes(Bytes(file.begin(), file.begin() + file.size() * 2 / 3), &image, ReadJpegImage),
        0);
    EXPECT_EQ(image.height, 64);
    FreeGraphImage(&image);
    // Cut inside the header, empty, or not a JPEG at all: refused.
    const Bytes png = LoadBytes(TestData("pngsuite/basn2c08.png"));
    for (const Bytes& bad : {Bytes(file.begin(), file.begin() + 20), Bytes(), Bytes{0xFF, 0xD8},
                             png, Bytes(300, 0xFF)}) {
        EXPECT_EQ(DecodeBytes(bad, &image, ReadJpegImage), -1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(g_mem.count, baseCount);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(JpegReader, HugeDimensionsAreRefusedBeforeDecoding) {
    // Progressive: libjpeg would want coefficient buffers for the whole picture.
    Bytes file = EncodeJpeg(16, 16, JCS_RGB, 3, Pattern(16, 16, 3), true);
    size_t sof = 2;
    while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
    ASSERT_LT(sof + 9, file.size());
    for (int side : {30000, 40000}) {  // 2.7 GB of pixels; past the side limit
        file[sof + 5] = file[sof + 7] = static_cast<uint8_t>(side >> 8);
        file[sof + 6] = file[sof + 8] = static_cast<uint8_t>(side);
        EXPECT_EQ(DecodeBytes(file, &image, ReadJpegImage), -1);
    }
}
