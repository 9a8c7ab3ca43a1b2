// The committed data files against the layouts the game draws from. The
// files are read directly: these checks must hold whatever the engine's
// readers accept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/data_files.h"

namespace {

using namespace game_data;

// The sizes are lower bounds, so a larger sheet passes. A file too short to load comes back from
// LoadBmp as 0 by 0 and fails both checks here.
TEST(GameAssets, BitmapsHoldEveryCellTheGameDraws) {
    struct Case {
        const char* name;
        int minW, minH;
    } cases[] = {
        {"img_common.bmp", 285, 114}, {"img_main.bmp", 352, 64},    {"img_imo.bmp", 32, 32},
        {"img_imoget.bmp", 160, 32},  {"img_number.bmp", 160, 16},  {"img_wall.bmp", 32, 96},
        {"img_enemy00.bmp", 64, 64},  {"img_enemy01.bmp", 836, 32}, {"img_enemy02.bmp", 640, 32},
    };
    for (const Case& c : cases) {
        Bmp bmp = LoadBmp(c.name);
        EXPECT_GE(bmp.w, c.minW) << c.name;
        EXPECT_GE(bmp.h, c.minH) << c.name;
    }
}

// Each region is half-open: the first covers x 0 to 81 and y 0 to 50, so rows 51 to 54 must be
// entirely key colour. A visible pixel in no region counts as stray, and each region needs more
// than 100 visible pixels, so a blank one fails too.
TEST(GameAssets, CommonImageIsKeyedOutsideItsRegions) {
    struct Rect {
        int x, y, w, h;
    } regions[] = {{0, 0, 82, 51}, {0, 55, 237, 27}, {0, 85, 200, 12}, {0, 100, 285, 14}};
    Bmp bmp = LoadBmp("img_common.bmp");
    ASSERT_FALSE(bmp.rgb.empty());
    std::vector<int> drawn(std::size(regions), 0);
    int stray = 0;
    for (int y = 0; y < bmp.h; ++y)
        for (int x = 0; x < bmp.w; ++x) {
            if (bmp.Key(x, y)) continue;
            bool inside = false;
            for (size_t i = 0; i < std::size(regions); ++i) {
                const Rect& r = regions[i];
                if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
                    inside = true;
                    ++drawn[i];
                }
            }
            if (!inside) ++stray;
        }
    EXPECT_EQ(stray, 0);
    for (size_t i = 0; i < std::size(regions); ++i)
        EXPECT_GT(drawn[i], 100) << "region " << i << " is empty";
}

TEST(GameAssets, WallBackgroundIsOpaqueAndDeathCellTenIsEmpty) {
    Bmp wall = LoadBmp("img_wall.bmp");
    // The loops below use fixed coordinates, and an empty picture has no pixels to index, so the
    // test must stop here.
    ASSERT_FALSE(wall.rgb.empty());
    for (int y = 64; y < 96; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_FALSE(wall.Key(x, y)) << x << "," << y;
    // The death animation shows cell 10 of the second row for one frame.
    Bmp player = LoadBmp("img_main.bmp");
    ASSERT_FALSE(player.rgb.empty());
    // Cells are 32 pixels wide, so cell 10 starts at x = 10 * 32 = 320.
    for (int y = 32; y < 64; ++y)
        for (int x = 320; x < 352; ++x) ASSERT_TRUE(player.Key(x, y)) << x << "," << y;
}

TEST(GameAssets, TitleIsA200By200Jpeg) {
    std::vector<uint8_t> b = ReadFile("img_title.jpg");
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);
    // Walks the segments after the two-byte start marker. The big-endian length counts its own two
    // bytes but not the marker's, hence the step of 2 + len: a segment of length 16 at offset 2
    // leads to offset 20. The frame header stores height before width; if none is found, both stay
    // 0 and the checks fail.
    size_t i = 2;
    int w = 0, h = 0;
    while (i + 9 < b.size() && b[i] == 0xFF) {
        uint8_t marker = b[i + 1];
        size_t len = (size_t(b[i + 2]) << 8) | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2) {
            h = (b[i + 5] << 8) | b[i + 6];
            w = (b[i + 7] << 8) | b[i + 8];
            break;
        }
        i += 2 + len;
    }
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
}

TEST(GameAssets, EffectsAreShortMono16BitPcm) {
    struct Case {
        const char* name;
        double minSec, maxSec;
    } cases[] = {{"wav_get.wav", 0.15, 0.4}, {"wav_dead.wav", 0.6, 1.5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = ReadFile(c.name);
        ASSERT_GE(b.size(), 44u) << c.name;
        EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(Le(b, 20, 2), 1u) << c.name;  // PCM
        EXPECT_EQ(Le(b, 22, 2), 1u) << c.name;  // mono
        uint32_t rate = Le(b, 24, 4);
        EXPECT_TRUE(rate == 22050 || rate == 44100) << c.name;
        EXPECT_EQ(Le(b, 34, 2), 16u) << c.name;
        // The fixed offsets hold only when the sample data follows the format chunk directly, so a
        // file with another chunk in between is rejected.
        ASSERT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
        uint32_t bytes = Le(b, 40, 4);
        ASSERT_LE(44 + size_t(bytes), b.size());
        // Mono 16-bit takes two bytes per sample: 13230 bytes at 22050 Hz are 6615 samples, or 0.3
        // s.
        double sec = double(bytes / 2) / rate;
        EXPECT_GE(sec, c.minSec) << c.name;
        EXPECT_LE(sec, c.maxSec) << c.name;
        int peak = 0;
        // The int16_t cast restores the sign, so 0xFFFF counts as -1 and not 65535. A sample at
        // either full-scale end, 32767 or -32768, fails the clipping check.
        for (size_t i = 44; i + 1 < 44 + size_t(bytes); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(Le(b, i, 2)))));
        EXPECT_GT(peak, 3000) << c.name << " is nearly silent";
        EXPECT_LT(peak, 32767) << c.name << " clips";
    }
}

// Walks the MPEG-1 Layer III frames: 44100 Hz, and long enough for a loop of 30 s.
TEST(GameAssets, MusicIsAtLeastThirtySecondsOfMp3) {
    // Indexed by the top four bits of a frame's third byte. The zeros at both ends are indexes
    // without a usable rate, and the check in the loop stops on them.
    static constexpr int kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<uint8_t> b = ReadFile("mp3_main.mp3");
    size_t i = 0;
    int frames = 0;
    while (i + 4 <= b.size()) {
        ASSERT_EQ(b[i], 0xFF) << "lost frame sync at " << i;
        // The mask drops the lowest bit, which only tells whether a checksum is present, so 0xFA
        // and 0xFB both pass.
        ASSERT_EQ(b[i + 1] & 0xFE, 0xFA) << "not MPEG-1 Layer III at " << i;
        ASSERT_EQ((b[i + 2] >> 2) & 3, 0) << "not 44100 Hz at " << i;
        int kbps = kKbps[b[i + 2] >> 4];
        ASSERT_GT(kbps, 0);
        // Frame length in bytes, rounded down, plus the padding bit: 128 kbps gives 417, or 418
        // when padded.
        i += size_t(144000 * kbps / 44100 + ((b[i + 2] >> 1) & 1));
        ++frames;
    }
    // A cut last frame carries i past the end, and one to three leftover bytes leave it short;
    // both fail.
    EXPECT_EQ(i, b.size());
    // With 1152 samples a frame and one frame left out of the count, 30 s takes at least 1150
    // frames.
    EXPECT_GE((frames - 1) * 1152 / 44100.0, 30.0);
}

}  // namespace
