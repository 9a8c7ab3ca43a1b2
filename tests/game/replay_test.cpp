// The replay tool as its users run it: a trace that must not drift, the
// pictures of --shots, Escape at start and the refusal of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/data_files.h"
#include "graphics/image_test_util.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kTraceHeader =
    "frame,scene,sceneChanged,playState,playerY,playerVY,score,shownScore,level,scrollSpeed,"
    "bestScore,gameOverShown,potatoes,effects,enemies";

// The tool's exit code; its output goes to `log` in the folder.
int Replay(const TempDir& dir, const std::string& args, const std::string& env = "") {
    const std::string cmd =
        env + std::string(QV_REPLAY) + " " + args + " >" + dir.File("log") + " 2>&1";
    const int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

// The trace of a fixed seed and key script, committed once its runs were
// checked against the rules by hand: two runs with potatoes picked up, a
// new best, a second run that ends lower, the latch in between. A change of
// any rule, of the random draws or of the loop shows as the first line
// that differs. To make it again after a deliberate change (and check it
// again by hand before committing it), from the source folder:
//   build/test/bin/pomikan-replay --seed 2026 --frames 1500
//     --keys @tests/data/game/golden_keys.txt --trace tests/data/game/golden_trace.csv
// (one line).
TEST(Replay, GoldenTraceOfAFixedSeedAndKeyScript) {
    TempDir dir;
    const std::string data = QV_TESTDATA_DIR "/game/";
    ASSERT_EQ(Replay(dir, "--seed 2026 --frames 1500 --keys @" + data + "golden_keys.txt --trace " +
                              dir.File("trace.csv")),
              0)
        << ReadFileBytes(dir.File("log"));
    const std::vector<std::string> want = Lines(data + "golden_trace.csv");
    const std::vector<std::string> got = Lines(dir.File("trace.csv"));
    ASSERT_EQ(want.size(), 1501u);
    ASSERT_EQ(want[0], kTraceHeader);
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "first difference in line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
}

// Every K-th pass is written; what the window shows is the game's picture:
// the title prompt, colour for colour (within the 5-6-5 back screen).
TEST(Replay, ShotsAreThePresentedFrames) {
    TempDir dir;
    ASSERT_EQ(Replay(dir, "--seed 1 --frames 5 --shots " + dir.File("shots") + " --shot-every 2"),
              0)
        << ReadFileBytes(dir.File("log"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("shots")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"frame_00002.png", "frame_00004.png"}));

    RgbaImage shot;
    ASSERT_TRUE(OracleDecodePng(LoadBytes(dir.File("shots/frame_00004.png")), &shot));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    const game_data::Bmp common = game_data::LoadBmp("img_common.bmp");
    ASSERT_GE(common.h, 114);
    int compared = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 285; ++x) {
            if (common.Key(x, 100 + y)) continue;
            const uint32_t want = common.At(x, 100 + y);
            const uint8_t* got = shot.At(177 + x, 333 + y);
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(got[c]) - int((want >> (16 - 8 * c)) & 0xFF)), 7)
                    << "prompt pixel " << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, 500);
}

TEST(Replay, EscapeHeldAtStartEndsWithZeroBeforeAnyFrame) {
    TempDir dir;
    ASSERT_EQ(Replay(dir, "--seed 1 --frames 50 --keys 1-50:escape --trace " + dir.File("t.csv") +
                              " --shots " + dir.File("shots")),
              0)
        << ReadFileBytes(dir.File("log"));
    EXPECT_EQ(Lines(dir.File("t.csv")), std::vector<std::string>{kTraceHeader});
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("shots")));
}

TEST(Replay, RefusesBadArguments) {
    TempDir dir;
    for (const char* args :
         {"--frames 10", "--seed 1", "--seed 1 --frames 10 --keys 3-1:space",
          "--seed 1 --frames 10 --keys 1-2:enter", "--seed 1 --frames 10 --keys x",
          "--seed 1 --frames 10 --shots d --shot-every 0", "--seed 1 --frames 10 --what",
          "--seed 1 --frames 10 --keys @/nonexistent/keys"})
        EXPECT_EQ(Replay(dir, args), 2) << args;
}

// The game in hardware mode (a GL context through the offscreen driver)
// plays exactly as in software mode: the same trace, and shots that match
// within 2 levels a channel on 99.9% of the pixels. Skipped where no GL
// context can be made.
TEST(Replay, HardwareModeGivesTheSoftwareTraceAndShots) {
    TempDir dir;
    const std::string data = QV_TESTDATA_DIR "/game/";
    const std::string common = "--seed 2026 --frames 400 --keys @" + data +
                               "golden_keys.txt --shot-every 100 ";
    // The GL driver keeps blocks of its own to the end of the process: the
    // leak check is for the engine's runs without it.
    const int hw = Replay(dir,
                          common + "--renderer hardware --trace " + dir.File("hw.csv") +
                              " --shots " + dir.File("hw"),
                          "ASAN_OPTIONS=detect_leaks=0 ");
    if (hw != 0 && ReadFileBytes(dir.File("log")).find("no GL context") != std::string::npos)
        GTEST_SKIP() << "no GL context";
    ASSERT_EQ(hw, 0) << ReadFileBytes(dir.File("log"));
    ASSERT_EQ(Replay(dir, common + "--renderer software --trace " + dir.File("sw.csv") +
                              " --shots " + dir.File("sw")),
              0)
        << ReadFileBytes(dir.File("log"));
    EXPECT_EQ(Lines(dir.File("hw.csv")), Lines(dir.File("sw.csv")));
    for (const char* name : {"frame_00100.png", "frame_00200.png", "frame_00300.png",
                             "frame_00400.png"}) {
        RgbaImage a, b;
        ASSERT_TRUE(OracleDecodePng(LoadBytes(dir.File(std::string("hw/") + name)), &a)) << name;
        ASSERT_TRUE(OracleDecodePng(LoadBytes(dir.File(std::string("sw/") + name)), &b)) << name;
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        long beyond = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 2) {
                    ++beyond;
                    break;
                }
        EXPECT_LE(beyond * 1000, long(a.rgba.size() / 4)) << name << ": " << beyond;
    }
}

// The game's own entry takes the replay's deterministic options (a page
// passes them in its address): the same run gives the replay's trace line
// for line, and a bad option is refused as the replay refuses it.
TEST(Replay, TheGameTakesTheReplaysOptions) {
    TempDir dir;
    const std::string run = "--seed 7 --keys 1-1:space,30-40:space,200-201:escape --frames 240";
    ASSERT_EQ(Replay(dir, run + " --trace " + dir.File("replay.csv")), 0)
        << ReadFileBytes(dir.File("log"));
    // Headless, with a lock folder of its own so that it runs beside others.
    const std::string game = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=" +
                             dir.path() + " " + QV_POMIKAN + " ";
    auto Game = [&](const std::string& args) {
        const int status =
            system((game + args + " >" + dir.File("game.log") + " 2>&1 </dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(Game(run + " --clock fixed --renderer software --trace " + dir.File("game.csv")), 0)
        << ReadFileBytes(dir.File("game.log"));
    const std::vector<std::string> want = Lines(dir.File("replay.csv"));
    EXPECT_GT(want.size(), 100u);
    EXPECT_EQ(Lines(dir.File("game.csv")), want);
    for (const char* args : {"--clock sometimes", "--keys 1-2:enter", "--frames -1",
                             "--seed 1 --replay x.rec", "--renderer fast", "--keys @/nonexistent/keys"})
        EXPECT_EQ(Game(args), 2) << args;
}
