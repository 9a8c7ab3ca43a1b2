// The engine-wide call lock: every public call and every pass of the
// background pump runs under it. Re-entrant for its owner; hands over to
// waiting threads strictly in arrival order.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/system.h"

inline constexpr int kCallLockQueueSize = 4096;

struct CallLockWaiter {
    uint32_t threadId;  // waiting thread, 0 for a free position
    SysEvent* event;    // the position's event; travels with the entry
};

struct CallLockState {
    std::atomic<int> lockReady;                    // 1 once the events exist
    SysSection lockSection;                        // guards every field below
    int lockHeld;                                  // 1 while some thread owns the lock
    uint32_t lockOwner;                            // owning thread, ~0u when free
    int lockDepth;                                 // nested entries of the owner
    CallLockWaiter waitQueue[kCallLockQueueSize];  // first come, first served
    int waitCount;                                 // occupied queue entries
    SysEvent* events;                              // the 4096 events, one per position
};

inline CallLockState g_callLock{};

// Takes the lock for the calling thread (waits without limit).
void CallLockEnter();
// Leaves one nested entry; the last leave hands the lock to the head waiter.
void CallLockLeave();

// The pump thread's variant: waits in 1000 ms slices and gives up as soon as
// *quit becomes non-zero (its queue entry removed). 0 when the lock was
// taken, -1 when quit was set.
int CallLockEnterPump(const std::atomic<int>* quit);
// The pump thread's leave: hands over without yielding.
void CallLockLeavePump();

// Closes the events and marks the lock unready; the next entry builds it again.
void CallLockDestroy();

// Scoped entry for the public-call wrappers.
struct CallLockGuard {
    CallLockGuard() { CallLockEnter(); }
    ~CallLockGuard() { CallLockLeave(); }
    CallLockGuard(const CallLockGuard&) = delete;
    CallLockGuard& operator=(const CallLockGuard&) = delete;
};
