// Frame pacing on the manual clock: presents land on deadlines that run on
// without drift, a late frame restarts them without a burst, and the frame
// duration is measured between presents. Then the public calls in a running
// engine, with the vertical-blank wait on and off, and WaitMs.
#include "display/frame_pacing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "file/user_files.h"
#include "platform/sleep.h"
#include "platform/system.h"
#include "qv.h"
#include "support/engine_env.h"

namespace {

class FramePacing : public ::testing::Test {
  protected:
    void SetUp() override {
        SysClockSetManual(1, 5000);
        g_pacing = FramePacingState{};
    }
    void TearDown() override {
        g_pacing = FramePacingState{};
        SysClockSetManual(0, 0);
    }
    // One frame: `workMs` of the program's own work, then the present's
    // pacing. The frame's duration in microseconds.
    static int64_t Frame(uint32_t workMs) {
        SysClockAdvance(workMs);
        PaceFrameAfterPresent();
        return LastFrameDurationUs();
    }
};

}  // namespace

TEST_F(FramePacing, DeadlinesRunOnWithoutDrift) {
    // The manual clock has whole milliseconds, so single frames at 60 fps
    // take 16 or 17 ms; every 60 frames still take exactly one second.
    const struct {
        int fps;
        uint32_t workMs;
        int frames;
        int64_t wantMs;
    } cases[] = {
        {60, 5, 600, 10000},   {60, 0, 60, 1000},  {100, 3, 30, 300},
        {1000, 0, 1000, 1000}, {7, 100, 14, 2000}, {1, 10, 3, 3000},
    };
    for (const auto& c : cases) {
        g_pacing = FramePacingState{};
        SetTargetFrameRateInternal(c.fps);
        EXPECT_EQ(Frame(0), 0) << "no duration before the second present";
        const uint32_t start = SysTickMs();
        int64_t shortest = INT64_MAX, longest = 0;
        for (int i = 0; i < c.frames; ++i) {
            const int64_t us = Frame(c.workMs);
            shortest = std::min(shortest, us);
            longest = std::max(longest, us);
        }
        EXPECT_EQ(static_cast<int64_t>(SysTickMs() - start), c.wantMs) << c.fps;
        const int64_t period = 1000000 / c.fps;
        EXPECT_GE(shortest, period - 1000) << c.fps;
        EXPECT_LE(longest, period + 1000) << c.fps;
    }
    // The deadlines themselves are exact at any distance from the origin.
    EXPECT_EQ(FrameDeadlineNs(7, 60, 60), 7 + 1000000000LL);
    EXPECT_EQ(FrameDeadlineNs(0, 60000000001LL, 60), 1000000000016666666LL);
    EXPECT_EQ(FrameDeadlineNs(0, 1, 3), 333333333);
}

TEST_F(FramePacing, ALateFrameRestartsTheDeadlinesWithoutABurst) {
    SetTargetFrameRateInternal(100);
    for (int i = 0; i < 5; ++i) Frame(2);
    // Later than its deadline by less than a frame: the next frame is
    // shorter, so the run gets back onto its deadlines.
    EXPECT_EQ(Frame(15), 15000);
    EXPECT_EQ(Frame(1), 5000);
    EXPECT_EQ(Frame(1), 10000);
    // More than a frame late (a load): that present is the new origin and
    // every following frame is a whole period again, none shortened.
    EXPECT_EQ(Frame(250), 250000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(2), 10000) << i;
}

TEST_F(FramePacing, OffMeansNoSleepAndARateChangeStartsAgain) {
    EXPECT_EQ(Frame(3), 0);
    EXPECT_EQ(Frame(3), 3000) << "measured without pacing";
    SetTargetFrameRateInternal(50);
    EXPECT_EQ(Frame(3), 3000) << "the first paced present is the origin";
    EXPECT_EQ(Frame(3), 20000);
    SetTargetFrameRateInternal(25);
    EXPECT_EQ(Frame(3), 3000);
    EXPECT_EQ(Frame(3), 40000);
    SetTargetFrameRateInternal(0);
    EXPECT_EQ(Frame(4), 4000);
}

TEST(SleepUntil, TheRealClockSleepsToTheDeadline) {
    SysClockSetManual(0, 0);
    const int64_t start = SysClockNowNs();
    SysSleepUntilNs(start + 20000000);
    const int64_t end = SysClockNowNs();
    EXPECT_GE(end - start, 20000000);
    SysSleepUntilNs(start);  // passed: at once
    EXPECT_GE(SysClockNowNs(), end);
}

namespace {

class FramesEngine : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        // Frames drawn into the back screen, as a game draws them (a present
        // with the front screen as the target only waits for a blank).
        ASSERT_EQ(SetTargetScreen(SCREEN_BACK), 0);
    }
    void TearDown() override {
        SetTargetFrameRate(0);
        EngineEnd();
        EngineEnv::TearDown();
    }
};

}  // namespace

TEST_F(FramesEngine, PresentsArePacedWithTheBlankWaitOnAndOff) {
    EXPECT_EQ(SetTargetFrameRate(-1), -1);
    EXPECT_EQ(SetTargetFrameRate(1001), -1);
    for (int vsync : {0, 1}) {
        SetVSyncWaitFlag(vsync);
        for (int fps : {50, 30}) {
            ASSERT_EQ(SetTargetFrameRate(fps), 0);
            ASSERT_EQ(PresentScreen(), 0);
            const int start = GetTickCountMs(0);
            for (int i = 0; i < 30; ++i) ASSERT_EQ(PresentScreen(), 0);
            const int took = GetTickCountMs(0) - start;
            // Thirty periods: the blank wait (a 60 Hz raster) falls inside
            // each paced frame and never adds a wait of its own to it.
            EXPECT_GE(took, 30 * 1000 / fps - 1) << "vsync " << vsync << " fps " << fps;
            EXPECT_LE(took, 30 * 1000 / fps + 20) << "vsync " << vsync << " fps " << fps;
            EXPECT_NEAR(GetLastFrameDuration(), 1000000 / fps, 2000);
        }
    }
    ASSERT_EQ(SetTargetFrameRate(0), 0);
    SetVSyncWaitFlag(0);
    ASSERT_EQ(PresentScreen(), 0);
    const int start = GetTickCountMs(0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(PresentScreen(), 0);
    EXPECT_LT(GetTickCountMs(0) - start, 10) << "unpaced presents do not wait";
}

TEST_F(FramesEngine, WaitMsSleepsAndPumps) {
    EXPECT_EQ(WaitMs(-1), -1);
    const int start = GetTickCountMs(0);
    EXPECT_EQ(WaitMs(0), 0);
    EXPECT_EQ(WaitMs(250), 0);
    const int took = GetTickCountMs(0) - start;
    EXPECT_GE(took, 250);
    EXPECT_LE(took, 260);
}

// EngineEnd takes back what the program loaded and did not free, and a new
// start measures frames afresh.
TEST_F(FramesEngine, EngineEndClearsFramesAndLoadedFiles) {
    dir.Write("a.txt", "abc");
    ASSERT_NE(LoadFileToMemory("a.txt", nullptr), nullptr);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_EQ(PresentScreen(), 0);
    EngineEnd();
    EXPECT_EQ(WholeFileCount(), 0);
    EXPECT_EQ(GetLastFrameDuration(), 0);
    ASSERT_EQ(EngineInit(), 0);
}
