/*
 * Checks the millisecond tick, the microsecond reading built on several sources, and the test run
 * that picks between tick and performance counter. The tests share the global g_timer and the
 * system clock, which is either set by hand or real, so they put both back when they change them.
 * The SelectionTest cases first probe for the counter where they need one, then run the selection
 * with a small pump callback and read the update counts and the choice from the globals.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "platform/system.h"
#include "qv.h"
#include "support/temp_dir.h"

namespace {

struct ManualClock {
    explicit ManualClock(uint32_t start) { SysClockSetManual(1, start); }
    ~ManualClock() { SysClockSetManual(0, 0); }
};

}  // namespace

TEST(Timer, TickWrapsAndDifferencesStayRight) {
    ManualClock clock(0xFFFFFFF8u);
    const int then = GetTickCountMs(0);
    EXPECT_EQ(static_cast<uint32_t>(then), 0xFFFFFFF8u);
    // The game's busy-wait: until now - then reaches 16.
    int passes = 0;
    // The tick starts at -8 as an int and crosses zero on the way to 8, so the difference is 8 -
    // (-8) = 16 after 16 steps of one.
    while (static_cast<uint32_t>(GetTickCountMs(0) - then) < 16u) {
        SysClockAdvance(1);
        ++passes;
    }
    EXPECT_EQ(passes, 16);
    EXPECT_EQ(static_cast<uint32_t>(GetTickCountMs(0)), 8u);
}

TEST(Timer, RealTickAdvances) {
    const uint32_t a = GetTickCountInternal();
    SysSleepMs(20);
    const uint32_t d = GetTickCountInternal() - a;
    // The bound is 19, not 20, since the two reads may fall at different points within a
    // millisecond.
    EXPECT_GE(d, 19u);
    EXPECT_LT(d, 5000u);
}

TEST(Timer, MicrosecondSources) {
    g_timer = TimerState{};
    {
        // No counter in use: the tick times 1000.
        ManualClock clock(1234);
        EXPECT_EQ(GetMicroseconds(0), 1234000);
        EXPECT_EQ(GetMicroseconds(1), 1234000);  // no time-stamp counter either
    }
    TimerProbePerfCounter();
    ASSERT_EQ(g_timer.perfCounterInUse, 1);
    const int64_t a = GetMicroseconds(0);
    SysSleepMs(10);
    const int64_t d = GetMicroseconds(0) - a;
    EXPECT_GE(d, 9000);
    EXPECT_LT(d, 5000000);

    SysCpuInfo cpu;
    SysQueryCpu(&cpu);
    if (cpu.hasTsc) {
        // The start-up is not run here, so its flags are set by hand around the measurement.
        g_timer.tscPresent = 1;
        EXPECT_GT(TimerMeasureTsc(), 0);
        g_timer.startupDone = 1;
        const int64_t t0 = GetMicroseconds(1);
        SysSleepMs(10);
        const int64_t td = GetMicroseconds(1) - t0;
        EXPECT_GE(td, 8000);
        EXPECT_LT(td, 5000000);
    }
    g_timer = TimerState{};
}

namespace {

class SelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before LogSetFolder and LogStart so that it cannot wipe what they set.
        g_log = LogState{};
        g_timer = TimerState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
    }
    void TearDown() override {
        g_log = LogState{};
        g_timer = TimerState{};
        SysClockSetManual(0, 0);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    TempDir dir;
};

}  // namespace

TEST_F(SelectionTest, SkippedWithoutACounter) {
    TimerSelectionTest(nullptr);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(g_timer.perfCounterInUse, 0);
}

TEST_F(SelectionTest, EqualCountsChooseTheCounterAndSixtyUpdatesEndEarly) {
    // Every pump pass moves the tick, and the counter moves on its own: both
    // reach 60 together.
    SysClockSetManual(1, 100);
    TimerProbePerfCounter();
    // A pump result of 0 keeps the run going. The tick goes from 100 to 160, far short of the
    // one-second limit, so the 60 updates end it.
    TimerSelectionTest([] {
        SysClockAdvance(1);
        return 0;
    });
    EXPECT_EQ(g_timerLastTest.tickUpdates, 60);
    EXPECT_EQ(g_timerLastTest.perfUpdates, 60);
    EXPECT_EQ(g_timer.perfCounterInUse, 1);
    EXPECT_NE(Log().find("1000000.000000 KHz"), std::string::npos);
}

TEST_F(SelectionTest, PumpEndingAtOnceGivesATieAndTheCounter) {
    TimerProbePerfCounter();
    // The negative result stops the run before an update is counted, and 0 against 0 is a tie.
    TimerSelectionTest([] { return -1; });
    EXPECT_EQ(g_timerLastTest.tickUpdates, 0);
    EXPECT_EQ(g_timerLastTest.perfUpdates, 0);
    EXPECT_EQ(g_timer.perfCounterInUse, 1);
}

TEST_F(SelectionTest, EndsAfterASecond) {
    // A tick that jumps a second at the first pass stops the test there.
    SysClockSetManual(1, 0);
    TimerProbePerfCounter();
    TimerSelectionTest([] {
        SysClockAdvance(1000);
        return 0;
    });
    EXPECT_EQ(g_timerLastTest.tickUpdates, 0);
    EXPECT_EQ(g_timerLastTest.perfUpdates, 0);
}
