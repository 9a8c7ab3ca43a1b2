// The engine-wide call lock: every public call and every pass of the
// background pump runs under it. Re-entrant for its owner; hands over to
// waiting threads strictly in arrival order.
//
// The held flag and a "queue not empty" flag share one atomic word, so an
// uncontended entry and leave cost one compare-exchange each and a nested
// entry none. Everything about the queue is decided under lockSection, and
// the fast path only succeeds while the queue is empty, so no arrival can
// overtake a waiter.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "core/log.h"
#include "platform/system.h"

inline constexpr int kCallLockQueueSize = 4096;

// Bits of CallLockState::lockWord.
inline constexpr uint32_t kCallLockHeld = 1u;    // some thread owns the lock
inline constexpr uint32_t kCallLockQueued = 2u;  // waitCount > 0

struct CallLockWaiter {
    uint32_t threadId;  // waiting thread, 0 for a free position
    SysEvent* event;    // the position's event; travels with the entry
};

struct CallLockState {
    std::atomic<int> lockReady;                    // 1 once the events exist
    std::atomic<uint32_t> lockWord;                // kCallLockHeld | kCallLockQueued
    std::atomic<uint32_t> lockOwner;               // owning thread, ~0u when free
    int lockDepth;                                 // nested entries; only the owner touches it
    SysSection lockSection;                        // guards the queue below
    CallLockWaiter waitQueue[kCallLockQueueSize];  // first come, first served
    int waitCount;                                 // occupied queue entries
    SysEvent events[kCallLockQueueSize];           // the 4096 events, one per position
};

inline CallLockState g_callLock{{0}, {0}, {~0u}, 0, {}, {}, 0, {}};

// Slow paths (contention, first use); the inline wrappers below call them.
void CallLockEnterSlow(const std::atomic<int>* quit, int* result);
void CallLockLeaveSlow(bool yield);

inline int CallLockHeld() {
    return (g_callLock.lockWord.load(std::memory_order_acquire) & kCallLockHeld) != 0;
}

// Takes the lock for the calling thread (waits without limit).
inline void CallLockEnter() {
    CallLockState& s = g_callLock;
    const uint32_t me = SysThreadId();
    if (s.lockOwner.load(std::memory_order_relaxed) == me) {
        s.lockDepth += 1;
        return;
    }
    uint32_t expected = 0;
    if (s.lockReady.load(std::memory_order_acquire) &&
        s.lockWord.compare_exchange_strong(expected, kCallLockHeld, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
        s.lockOwner.store(me, std::memory_order_relaxed);
        s.lockDepth = 1;
        return;
    }
    CallLockEnterSlow(nullptr, nullptr);
}

// Leaves one nested entry; the last leave hands the lock to the head waiter.
inline void CallLockLeave() {
    CallLockState& s = g_callLock;
    if (--s.lockDepth > 0) return;
    s.lockOwner.store(~0u, std::memory_order_relaxed);
    uint32_t expected = kCallLockHeld;
    if (s.lockWord.compare_exchange_strong(expected, 0, std::memory_order_release,
                                           std::memory_order_relaxed))
        return;
    CallLockLeaveSlow(true);
}

// The pump thread's variant: waits in 1000 ms slices and gives up as soon as
// *quit becomes non-zero (its queue entry removed). 0 when the lock was
// taken, -1 when quit was set.
int CallLockEnterPump(const std::atomic<int>* quit);
// The pump thread's leave: hands over without yielding.
void CallLockLeavePump();

// Wakes the given thread if it waits in the queue, so a pump thread whose
// quit flag was just set notices at once instead of at its next slice.
void CallLockWakeWaiter(uint32_t threadId);

// Closes the events and marks the lock unready; the next entry builds it again.
void CallLockDestroy();

// Scoped entry for the public-call wrappers. Named with the call (__func__),
// the outermost guard makes its call the one a refusal line names.
struct CallLockGuard {
    CallLockGuard() { CallLockEnter(); }
    explicit CallLockGuard(const char* call) {
        CallLockEnter();
        if (g_callLock.lockDepth == 1) {
            outer_ = true;
            g_logCall = LogCallState{call, 0, g_log.lines.count};
        }
    }
    ~CallLockGuard() {
        if (outer_) g_logCall.call = nullptr;
        CallLockLeave();
    }
    CallLockGuard(const CallLockGuard&) = delete;
    CallLockGuard& operator=(const CallLockGuard&) = delete;

    // Logs "<call>: <reason>" (an engine text, printf-style) and keeps it as
    // the last error text; always -1.
    int Refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        LogRefuse(format, args);
        va_end(args);
        return -1;
    }
    // Passes the call's result on; a -1 that wrote no refusal writes one.
    int Result(int result) { return result == -1 ? LogCallFailed() : result; }

  private:
    bool outer_ = false;
};

// Refuses handle as a handle of the kind typeCode names (HANDLE_GRAPH,
// HANDLE_SOUND, HANDLE_FONT or HANDLE_NETWORK), saying whether it is no
// handle at all, one of another kind, or one whose record is gone. -1.
int RefuseHandle(CallLockGuard& lock, int typeCode, int handle);
