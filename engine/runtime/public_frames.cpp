// Public calls of frame timing: pacing presents to a target rate, the
// length of the last frame, and a wait that keeps the window answered.
#include <climits>

#include "core/call_lock.h"
#include "core/log.h"
#include "core/timer.h"
#include "display/display.h"
#include "qv.h"
#include "runtime/window.h"

extern "C" {

int SetTargetFrameRate(int fps) {
    CallLockGuard lock(__func__);
    if (fps < 0 || fps > kMaxTargetFrameRate)
        return lock.Refuse("フレームレート %d は 0 から 1000 までです", fps);
    return lock.Result(SetTargetFrameRateInternal(fps));
}

int GetLastFrameDuration(void) {
    CallLockGuard lock(__func__);
    const long long us = LastFrameDurationUs();
    return us > INT_MAX ? INT_MAX : static_cast<int>(us);
}

int WaitMs(int ms) {
    CallLockGuard lock(__func__);
    if (ms < 0) return lock.Refuse("待ち時間 %d ミリ秒が負です", ms);
    return lock.Result(TimerWaitPumping(ms, ProcessMessageInternal));
}

}  // extern "C"
