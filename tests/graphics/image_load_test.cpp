/*
 * Checks that one image loader gives the same pixels from a path as from a memory buffer, and that
 * failed loads return -1 and leave no pixels. The fixture records the tracked block count and open
 * file count before each test, then compares them after freeing the shared image, so a leak on a
 * success or failure path fails the test.
 */
#include <gtest/gtest.h>

#include "file/file_local.h"
#include "graphics/image_test_util.h"
#include "platform/bitmap.h"
#include "support/temp_dir.h"

namespace {

class ImageLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        baseCount = g_mem.count;
        baseOpen = g_file.openCount;
    }
    void TearDown() override {
        FreeGraphImage(&image);
        EXPECT_EQ(g_mem.count, baseCount);
        EXPECT_EQ(g_file.openCount, baseOpen);
    }
    GraphImage image{};
    int baseCount = 0, baseOpen = 0;
    TempDir dir;
};

}  // namespace

TEST_F(ImageLoad, FromAFileAndFromMemoryAlike) {
    const Bytes png = LoadBytes(TestData("pngsuite/basn2c08.png"));
    // The .dat extension gives no hint of PNG, so the load has to succeed on content alone.
    const std::string path = dir.Write("picture.dat", std::string(png.begin(), png.end()));
    ASSERT_EQ(LoadGraphImage(path.c_str(), nullptr, 0, 0, 0, &image, nullptr, nullptr), 0);
    const RgbaImage fromFile = ToRgba(image);
    EXPECT_EQ(image.width, 32);
    // Freed before the same struct is filled again, or the first pixels could be lost and upset
    // the TearDown count.
    FreeGraphImage(&image);

    ASSERT_EQ(LoadGraphImage(nullptr, png.data(), static_cast<int64_t>(png.size()), 1, 0, &image,
                             nullptr, nullptr),
              0);
    EXPECT_EQ(ToRgba(image).rgba, fromFile.rgba);
}

TEST_F(ImageLoad, FailuresLeaveNothingBehind) {
    EXPECT_EQ(
        LoadGraphImage(dir.File("missing.bmp").c_str(), nullptr, 0, 0, 0, &image, nullptr, nullptr),
        -1);
    // Starts with the BMP signature, so the bytes after it must cause the refusal.
    const std::string junk = dir.Write("junk.bmp", "BM this is not a bitmap at all");
    EXPECT_EQ(LoadGraphImage(junk.c_str(), nullptr, 0, 0, 0, &image, nullptr, nullptr), -1);
    EXPECT_EQ(LoadGraphImage(nullptr, "x", 1, 1, 0, &image, nullptr, nullptr), -1);
    EXPECT_EQ(image.pixels, nullptr);
    // The bitmap form: a header block and top-down rows, both for the caller
    // to free; image is left alone.
    const Bytes bmp = LoadBytes(TestData("bmpsuite/g/rgb24.bmp"));
    void* info = nullptr;
    void* bits = nullptr;
    const int base = g_mem.count;
    ASSERT_EQ(LoadGraphImage(nullptr, bmp.data(), static_cast<int64_t>(bmp.size()), 1, 1, &image,
                             &info, &bits),
              0);
    EXPECT_EQ(image.pixels, nullptr);
    // Negative height marks top-down rows: 64 rows give -64.
    EXPECT_EQ(static_cast<BmpInfo*>(info)->header.height, -64);
    EngineFree(info);
    EngineFree(bits);
    EXPECT_EQ(g_mem.count, base);
}
