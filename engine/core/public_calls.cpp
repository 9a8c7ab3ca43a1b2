// The public calls: each takes the call lock, runs the internal routine and
// returns its result unchanged.
#include "core/call_lock.h"
#include "core/log.h"
#include "core/timer.h"
#include "qv.h"

extern "C" {

int SetLogOutputFlag(int flag) {
    CallLockGuard lock;
    g_log.settings.logOff = flag ? 0 : 1;
    return 0;
}

int GetTickCountMs(int) {
    CallLockGuard lock;
    return static_cast<int>(GetTickCountInternal());
}

}  // extern "C"
