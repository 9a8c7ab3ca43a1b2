/*
 * Reads the engine's clocks and decides which one serves fine measurements. The probe, the
 * time-stamp measurement and the selection test leave their findings in g_timer, and
 * GetMicroseconds picks its source from them on each call. TimerProbePerfCounter has to run before
 * TimerSelectionTest, which returns at once while no counter is in use.
 */
#include "core/timer.h"

#include "core/log.h"
#include "platform/sleep.h"
#include "platform/system.h"

uint32_t GetTickCountInternal() {
    return SysTickMs();
}

int64_t GetMicroseconds(int useTsc) {
    // Extended precision keeps every bit of a 64-bit counter in the product;
    // the result is truncated towards zero.
    long double us;
    // The frequency must be positive as well, so an unmeasured counter falls through to the next
    // clock instead of dividing by zero.
    if (g_timer.tscPresent && useTsc == 1 && g_timer.startupDone && g_timer.tscFrequency > 0) {
        us = static_cast<long double>(SysTimeStampCounter()) * 1000000.0L /
             static_cast<long double>(g_timer.tscFrequency);
    } else if (g_timer.perfCounterInUse && g_timer.perfFrequency > 0) {
        us = static_cast<long double>(SysPerfCounter()) /
             static_cast<long double>(g_timer.perfFrequency) * 1000000.0L;
    } else {
        us = static_cast<long double>(SysTickMs()) * 1000.0L;
    }
    return static_cast<int64_t>(us);
}

void GetLocalDateTime(DateTime* out) {
    int t[6];
    SysLocalTime(t);
    *out = {t[0], t[1], t[2], t[3], t[4], t[5]};
}

void TimerSetPeriod() {
    g_timer.timerPeriod = SysTickPeriodMs();
}

void TimerProbePerfCounter() {
    g_timer.perfFrequency = SysPerfFrequency();
    g_timer.perfCounterInUse = g_timer.perfFrequency != 0;
}

int64_t TimerMeasureTsc() {
    if (!g_timer.tscPresent) return 0;
    const uint32_t start = SysTickMs();
    const uint64_t t0 = SysTimeStampCounter();
    // The unsigned difference stays right when the tick wraps during the wait.
    while (SysTickMs() - start < 100) {
        if (SysClockIsManual()) break;  // a stopped clock would never reach 100 ms
    }
    const int64_t ticks = static_cast<int64_t>(SysTimeStampCounter() - t0);
    // 100 ms is a tenth of a second: 300,000,000 ticks counted give 3,000,000,000 per second.
    g_timer.tscFrequency = ticks * 10;
    return ticks;
}

void TimerSelectionTest(int (*pump)()) {
    if (!g_timer.perfCounterInUse) return;
    LogAdd("タイマーの精度を検査します\n");
    const uint32_t start = SysTickMs();
    uint32_t lastTick = start;
    int64_t lastCount = SysPerfCounter();
    int tickUpdates = 0, perfUpdates = 0;
    while ((!pump || pump() == 0) && tickUpdates < 60 && perfUpdates < 60) {
        if (SysTickMs() - start > 999) break;
        const int64_t count = SysPerfCounter();
        if (count != lastCount) {
            lastCount = count;
            ++perfUpdates;
        }
        const uint32_t tick = SysTickMs();
        // A change counts once however far the tick jumped, so a coarse tick scores low.
        if (tick != lastTick) ++tickUpdates;
        lastTick = tick;
    }
    g_timerLastTest = {tickUpdates, perfUpdates};
    LogAddFormat("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                 tickUpdates, perfUpdates);
    // A tie keeps the performance counter, also when pump ends the test before either clock has
    // moved.
    if (perfUpdates < tickUpdates) {
        LogAddFormat("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ",
                     static_cast<int>(g_timer.timerPeriod));
        g_timer.perfCounterInUse = 0;
    } else {
        LogAddFormat("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                     static_cast<double>(g_timer.perfFrequency) / 1000.0);
    }
}

void TimerWaitMs(uint32_t ms) {
    if (SysClockIsManual())
        SysClockAdvance(ms);
    else
        SysSleepMs(ms);
}

int TimerWaitPumping(int64_t ms, int (*pump)()) {
    // With a fixed end time, a late wake-up or slow pump shortens the remaining sleep instead of
    // adding to the total.
    const int64_t deadline = SysClockNowNs() + ms * 1000000;
    for (;;) {
        if (pump && pump() != 0) return -1;
        const int64_t now = SysClockNowNs();
        if (now >= deadline) return 0;
        // The last slice is cut at the deadline: with instant pumps and exact sleeps, 25 ms sleeps
        // to 10, 20 and 25, and pump runs four times.
        const int64_t slice = now + int64_t{kTimerWaitSliceMs} * 1000000;
        SysSleepUntilNs(slice < deadline ? slice : deadline);
    }
}
