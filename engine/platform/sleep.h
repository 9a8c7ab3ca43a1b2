// Sleeping to absolute deadlines: the frame pacing and the engine's timed
// waits sleep in the kernel (never spin) against the clock SysTickMs
// follows, so that a run of deadlines does not drift.
#pragma once

#include <cstdint>

// The clock SysTickMs follows, in nanoseconds: CLOCK_MONOTONIC, or the
// manual clock's milliseconds x 1000000 while that is on.
int64_t SysClockNowNs();
// Sleeps until SysClockNowNs() reaches deadlineNs (clock_nanosleep with an
// absolute deadline on CLOCK_MONOTONIC, resumed after signals). Under the
// manual clock it moves that clock on to the deadline, rounded up to a
// whole millisecond, and returns at once. A deadline already passed
// returns at once.
void SysSleepUntilNs(int64_t deadlineNs);
