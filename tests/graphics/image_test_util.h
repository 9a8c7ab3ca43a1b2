// Helpers of the image reader tests: running a reader over bytes in memory,
// file loading, and libpng as an independent decoder of reference PNG files.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/image_read.h"

using Bytes = std::vector<uint8_t>;

// A decoded image that each test frees, and the tracker's block count that
// must be back where it was once it is: a reader that leaks on any path fails.
class ImageReaderFixture : public ::testing::Test {
  protected:
    void SetUp() override { baseCount = g_mem.count; }
    void TearDown() override {
        FreeGraphImage(&image);
        EXPECT_EQ(g_mem.count, baseCount);
    }
    GraphImage image{};
    int baseCount = 0;
};

// Runs one reader (or DecodeImage when reader is null) over data.
inline int DecodeBytes(const Bytes& data, GraphImage* image, ImageReader reader = nullptr) {
    ReaderStream s;
    memset(image, 0, sizeof *image);
    if (ReaderStreamOpenMemory(&s, data.data(), static_cast<int64_t>(data.size())) != 0) return -1;
    const int result = reader ? reader(&s, image) : DecodeImage(&s, image);
    ReaderStreamClose(&s);
    return result;
}

inline Bytes LoadBytes(const std::string& path) {
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

inline std::string TestData(const std::string& name) {
    return std::string(QV_TESTDATA_DIR "/") + name;
}

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
    const uint8_t* At(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Bytes of a little-endian integer appended to a buffer.
inline void PutLe(Bytes* b, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

namespace image_test_detail {

struct PngMemReader {
    const Bytes* data;
    size_t pos;
};

inline void ReadMem(png_structp png, png_bytep out, size_t size) {
    PngMemReader* r = static_cast<PngMemReader*>(png_get_io_ptr(png));
    if (r->data->size() - r->pos < size) png_error(png, "short");
    memcpy(out, r->data->data() + r->pos, size);
    r->pos += size;
}

inline void Quiet(png_structp, png_const_charp) {}

// Plain C state only between setjmp and longjmp.
inline bool DecodePng16(const Bytes* data, int* width, int* height, uint16_t* pixels,
                        size_t capacity) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    PngMemReader reader{data, 0};
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadMem);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_swap(png);  // host (little-endian) sample order
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    if (static_cast<size_t>(w) * h * 4 > capacity || png_get_rowbytes(png, info) != w * 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + y * w * 4);
    png_read_image(png, rows);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace image_test_detail

// The files of a test data folder with the given extension, sorted.
inline std::vector<std::string> ListTestData(const std::string& folder,
                                             const std::string& extension) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(TestData(folder)))
        if (e.path().extension() == extension) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The oracle: libpng's own full expansion of a PNG file to 16-bit RGBA
// (palette, transparency, grey all resolved by libpng), reduced to each
// sample's high byte. False when libpng refuses the file.
inline bool OracleDecodePng(const Bytes& data, RgbaImage* out) {
    std::vector<uint16_t> pixels(1 << 22);
    int w = 0, h = 0;
    if (!image_test_detail::DecodePng16(&data, &w, &h, pixels.data(), pixels.size())) return false;
    out->width = w;
    out->height = h;
    out->rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < out->rgba.size(); ++i)
        out->rgba[i] = static_cast<uint8_t>(pixels[i] >> 8);
    return true;
}

// Every pixel of a decoded image as 8-bit RGBA through its format.
inline RgbaImage ToRgba(const GraphImage& image) {
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            GraphImagePixelRgba(&image, x, y,
                                &out.rgba[(static_cast<size_t>(y) * image.width + x) * 4]);
    return out;
}
