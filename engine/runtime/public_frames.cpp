// Public calls of frame timing: pacing presents to a target rate, the
// length of the last frame, and a wait that keeps the window answered.
#include <climits>

#include "core/call_lock.h"
#include "core/log.h"
#include "core/timer.h"
#include "display/frame_pacing.h"
#include "qv.h"
#include "runtime/window.h"

extern "C" {

int SetTargetFrameRate(int fps) {
    CallLockGuard lock;
    if (fps < 0 || fps > kMaxTargetFrameRate)
        return LogAdd("SetTargetFrameRate: フレームレートは 0 から 1000 までです\n");
    return SetTargetFrameRateInternal(fps);
}

int GetLastFrameDuration(void) {
    CallLockGuard lock;
    const long long us = LastFrameDurationUs();
    return us > INT_MAX ? INT_MAX : static_cast<int>(us);
}

int WaitMs(int ms) {
    CallLockGuard lock;
    if (ms < 0) return LogAdd("WaitMs: 待ち時間が負です\n");
    return TimerWaitPumping(ms, ProcessMessageInternal);
}

}  // extern "C"
