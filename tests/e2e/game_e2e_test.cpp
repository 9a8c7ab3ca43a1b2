// The built game in a real X window under Xvfb: it starts on the title (its
// prompt on screen, colour for colour), Space starts a run (the prompt is
// gone), Escape ends the program with exit code 0.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "e2e/e2e_script.h"
#include "game/data_files.h"
#include "graphics/image_test_util.h"
#include "support/temp_dir.h"

namespace {

// How many of the prompt's drawn pixels the screenshot shows in their own
// colour (within the 5-6-5 back screen), and how many there are.
std::pair<int, int> PromptPixelsShown(const RgbaImage& shot) {
    const game_data::Bmp common = game_data::LoadBmp("img_common.bmp");
    int shown = 0, total = 0;
    for (int y = 0; y < 14 && common.h >= 114; ++y)
        for (int x = 0; x < 285; ++x) {
            if (common.Key(x, 100 + y)) continue;
            ++total;
            const uint32_t want = common.At(x, 100 + y);
            const uint8_t* got = shot.At(177 + x, 333 + y);
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(int(got[c]) - int((want >> (16 - 8 * c)) & 0xFF)) <= 7;
            shown += same ? 1 : 0;
        }
    return {shown, total};
}

}  // namespace

TEST(GameEndToEnd, TitleThenARunThenEscapeUnderXvfb) {
#if !defined(QV_POMIKAN) || !defined(QV_GAME_E2E_SCRIPT)
    GTEST_SKIP() << "the game was not built";
#else
    if (!Have("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    // Other programs on the machine may run virtual servers too: start the
    // search for a free display number somewhere of this process's own.
    const std::string server = std::to_string(200 + (getpid() + 350) % 700);
    // Bounded below the test's own time limit, so that a stuck step still
    // reports what the script saw.
    const std::string cmd = "timeout -k 5 100 xvfb-run -a -n " + server +
                            " -s '-screen 0 1024x768x24 -noreset' bash " + QV_GAME_E2E_SCRIPT +
                            " " + QV_POMIKAN + " " + dir.path() + " 2>&1 </dev/null";
    std::string all;
    ASSERT_TRUE(RunAndRead(cmd, &all));
    std::map<std::string, std::string> seen = ReportLines(all);
    SCOPED_TRACE(all);
    ASSERT_EQ(seen["title-shot"], "yes");
    // One window from start to end: a rebuilt window flickers at start.
    EXPECT_EQ(seen["windows-seen"], "1");
    ASSERT_EQ(seen["play-shot"], "yes");
    EXPECT_EQ(seen["exit"], "0");

    RgbaImage title, play;
    ASSERT_TRUE(OracleDecodePng(LoadBytes(dir.File("title.png")), &title));
    ASSERT_TRUE(OracleDecodePng(LoadBytes(dir.File("play.png")), &play));
    ASSERT_EQ(title.width, 640);
    ASSERT_EQ(title.height, 480);
    ASSERT_EQ(play.width, 640);
    ASSERT_EQ(play.height, 480);
    const auto [onTitle, total] = PromptPixelsShown(title);
    EXPECT_GT(total, 500);
    EXPECT_EQ(onTitle, total);
    // In a run the background rows cover that place; a few of their pixels
    // may happen to share a colour with the prompt.
    const auto [inRun, total2] = PromptPixelsShown(play);
    EXPECT_LT(inRun, total2 / 10);
#endif
}

// A live run under Xvfb with keys from xdotool, quick taps among them, is
// recorded; its replay, in the replay tool and in the game, writes the same
// trace byte for byte.
TEST(GameEndToEnd, ALiveRunRecordedUnderXvfbReplaysExactly) {
#if !defined(QV_POMIKAN) || !defined(QV_REPLAY) || !defined(QV_RECORD_E2E_SCRIPT)
    GTEST_SKIP() << "the game was not built";
#else
    if (!Have("xvfb-run") || !Have("xdotool"))
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    TempDir dir;
    const std::string server = std::to_string(200 + (getpid() + 50) % 700);
    const std::string cmd = "timeout -k 5 100 xvfb-run -a -n " + server +
                            " -s '-screen 0 1024x768x24 -noreset' bash " + QV_RECORD_E2E_SCRIPT +
                            " " + QV_POMIKAN + " " + QV_REPLAY + " " + dir.path() +
                            " 2>&1 </dev/null";
    std::string all;
    ASSERT_TRUE(RunAndRead(cmd, &all));
    std::map<std::string, std::string> seen = ReportLines(all);
    SCOPED_TRACE(all);
    EXPECT_EQ(seen["live-exit"], "0");
    EXPECT_EQ(seen["tap-started-run"], "yes");
    EXPECT_GT(atoi(seen["live-frames"].c_str()), 60);
    EXPECT_EQ(seen["replay-exit"], "0");
    EXPECT_EQ(seen["replay-identical"], "yes");
    EXPECT_EQ(seen["game-replay-exit"], "0");
    EXPECT_EQ(seen["game-replay-identical"], "yes");
#endif
}
