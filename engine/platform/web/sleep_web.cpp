// Waiting for a moment in the browser build: the manual clock moves on at
// once; the real one is waited out on the performance clock, the browser
// having the time in a page.
#include <emscripten.h>

#include "platform/sleep.h"
#include "platform/system.h"
#include "platform/web/window_web.h"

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
    const int64_t leftMs = (deadlineNs - SysPerfCounter()) / 1000000;
    if (leftMs > 0) WebYield(static_cast<int>(leftMs));
    while (SysPerfCounter() < deadlineNs) {
    }
}
