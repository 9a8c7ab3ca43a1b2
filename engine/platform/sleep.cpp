#include "platform/sleep.h"

#include <errno.h>
#include <time.h>

#include "platform/system.h"

int64_t SysClockNowNs() {
    if (SysClockIsManual()) return static_cast<int64_t>(SysTickMs()) * 1000000;
    return SysPerfCounter();
}

void SysSleepUntilNs(int64_t deadlineNs) {
    if (SysClockIsManual()) {
        const int64_t nowMs = SysTickMs();
        const int64_t wantMs = (deadlineNs + 999999) / 1000000;
        if (wantMs > nowMs) SysClockAdvance(static_cast<uint32_t>(wantMs - nowMs));
        return;
    }
    if (deadlineNs <= SysPerfCounter()) return;
    timespec at{static_cast<time_t>(deadlineNs / 1000000000),
                static_cast<long>(deadlineNs % 1000000000)};
    // An absolute deadline: a signal that cuts the sleep short resumes it
    // without the remaining time growing.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
