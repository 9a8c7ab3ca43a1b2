// Numbers on the score panel, as the window shows them: the digits' cells
// of the committed image side by side from x 524, nothing else drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/data_files.h"
#include "game/game_env.h"
#include "platform/display.h"

namespace {

using Panel = GameEnv;

// Whether the window's 16 x 16 square at (x, y) shows digit d of the image
// (keyed pixels show the cleared screen, black), within the 5-6-5 screen.
bool ShowsDigit(const game_data::Bmp& digits, int d, int x, int y) {
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            const uint32_t want = digits.Key(16 * d + i, j) ? 0 : digits.At(16 * d + i, j);
            const int64_t got = DispTestReadWindowPixel(x + i, y + j);
            for (int shift : {16, 8, 0})
                if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 7)
                    return false;
        }
    return true;
}

bool Blank(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (DispTestReadWindowPixel(x, y) != 0) return false;
    return true;
}

}  // namespace

TEST_F(Panel, DrawNumberGrowsToTheRightFrom524WithoutLeadingZeros) {
    StartEngine();
    SetTransparentColor(0, 255, 0);
    ASSERT_EQ(LoadDividedGraphFromFile("data/img_number.bmp", 10, 10, 1, 16, 16, graphDigits), 0);
    const game_data::Bmp digits = game_data::LoadBmp("img_number.bmp");
    ASSERT_GE(digits.w, 160);
    for (int value : {0, 7, 10, 305, 123456}) {
        SCOPED_TRACE(value);
        ClearTargetScreen();
        DrawNumber(value, 414);
        ASSERT_EQ(PresentScreen(), 0);
        const std::string text = std::to_string(value);
        const int width = 16 * int(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_TRUE(ShowsDigit(digits, text[i] - '0', 524 + 16 * int(i), 414)) << "digit " << i;
        EXPECT_TRUE(Blank(0, 0, 640, 414));
        EXPECT_TRUE(Blank(0, 414, 524, 16));
        EXPECT_TRUE(Blank(524 + width, 414, 640 - 524 - width, 16));
        EXPECT_TRUE(Blank(0, 430, 640, 50));
    }
}
