// The engine's clocks: the millisecond tick every module waits on, and the
// microsecond counter for fine measurements.
#pragma once

#include <cstdint>

struct TimerState {
    int perfCounterInUse;   // 1 when the high-resolution counter feeds GetMicroseconds
    int64_t perfFrequency;  // its ticks per second
    int tscPresent;         // processor has a time-stamp counter
    int64_t tscFrequency;   // time-stamp ticks per second (measured by the probe)
    int startupDone;        // 1 once start-up has completed (time-stamp path allowed)
    uint32_t timerPeriod;   // finest step of the millisecond tick, in ms
};

inline TimerState g_timer{};

struct DateTime {
    int year, month, day, hour, minute, second;
};

// The millisecond tick; wraps at 2^32, so callers compare differences.
uint32_t GetTickCountInternal();
// Microseconds from the time-stamp counter (useTsc = 1, when present and
// start-up is done), the high-resolution counter, or the tick x 1000.
int64_t GetMicroseconds(int useTsc);
void GetLocalDateTime(DateTime* out);

// Sets the tick to its finest period (start-up and window creation).
void TimerSetPeriod();
// Notes whether a high-resolution counter exists (start-up).
void TimerProbePerfCounter();
// Measures the time-stamp counter over 100 ms of the tick (busy wait); the
// frequency is ticks x 10. Returns the ticks counted, 0 without a counter.
int64_t TimerMeasureTsc();
// Compares how often the two clocks update, for up to a second or 60 updates
// of either, pumping messages with pump() (stops when it returns non-zero),
// logs the result and chooses the clock for GetMicroseconds.
void TimerSelectionTest(int (*pump)());
// Waits ms milliseconds: sleeps, or moves the manual clock on when it is in
// use, so that paced steps cost no real time in tests.
void TimerWaitMs(uint32_t ms);

// Counts of the last selection test (tests read them).
struct TimerTestResult {
    int tickUpdates;
    int perfUpdates;
};
inline TimerTestResult g_timerLastTest{};

// Waits ms milliseconds against an absolute deadline, sleeping in slices of
// at most kTimerWaitSliceMs and running pump() before each (null: none), so
// that the window stays answered during a long wait. 0 once the time has
// passed (a pump is run at least once, also for 0 ms), or -1 as soon as pump
// returns non-zero (the program is ending).
inline constexpr int kTimerWaitSliceMs = 10;
int TimerWaitPumping(int64_t ms, int (*pump)());
