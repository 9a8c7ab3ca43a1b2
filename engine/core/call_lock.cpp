#include "core/call_lock.h"

namespace {

// Guards the lazy set-up and the teardown, so two threads making their first
// call at once cannot both build the events.
SysSection g_setUpSection;

// First use: the 4096 events are set up front. They live in the lock's
// record, so starting the lock allocates nothing and cannot fail.
void CallLockSetUp() {
    CallLockState& s = g_callLock;
    SysSectionEnter(&g_setUpSection);
    if (!s.lockReady.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kCallLockQueueSize; ++i) {
            SysEventReset(&s.events[i]);
            s.waitQueue[i] = {0, &s.events[i]};
        }
        s.waitCount = 0;
        s.lockReady.store(1, std::memory_order_release);
    }
    SysSectionLeave(&g_setUpSection);
}

// Removes queue entry `index`: entries behind it move down one place and its
// event goes to the freed last position, so every position keeps a distinct
// event. Clears the queued flag when the queue empties. Section held.
void RemoveEntryLocked(int index) {
    CallLockState& s = g_callLock;
    SysEvent* freed = s.waitQueue[index].event;
    for (int i = index; i < s.waitCount - 1; ++i) s.waitQueue[i] = s.waitQueue[i + 1];
    s.waitQueue[s.waitCount - 1] = {0, freed};
    s.waitCount -= 1;
    if (s.waitCount == 0) s.lockWord.fetch_and(~kCallLockQueued, std::memory_order_relaxed);
}

int FindEntryLocked(uint32_t id) {
    const CallLockState& s = g_callLock;
    for (int i = 0; i < s.waitCount; ++i)
        if (s.waitQueue[i].threadId == id) return i;
    return -1;
}

void Take(uint32_t me) {
    g_callLock.lockOwner.store(me, std::memory_order_relaxed);
    g_callLock.lockDepth = 1;
}

}  // namespace

// quit == nullptr waits without limit; otherwise waits in 1000 ms slices and
// stores -1 in *result once *quit is set.
void CallLockEnterSlow(const std::atomic<int>* quit, int* result) {
    CallLockState& s = g_callLock;
    if (!s.lockReady.load(std::memory_order_acquire)) CallLockSetUp();
    const uint32_t me = SysThreadId();
    if (result) *result = 0;
    if (s.lockOwner.load(std::memory_order_relaxed) == me) {
        s.lockDepth += 1;
        return;
    }

    for (;;) {
        SysSectionEnter(&s.lockSection);
        uint32_t word = s.lockWord.load(std::memory_order_acquire);
        if (!(word & kCallLockHeld)) {
            if (s.waitCount == 0) {
                // Free with nobody waiting: take it as the fast path would.
                if (s.lockWord.compare_exchange_strong(word, word | kCallLockHeld,
                                                       std::memory_order_acquire)) {
                    SysSectionLeave(&s.lockSection);
                    Take(me);
                    return;
                }
                SysSectionLeave(&s.lockSection);
                continue;
            }
            if (s.waitQueue[0].threadId == me) {
                // The head of the queue takes the lock and leaves the queue,
                // in that order: the word never reads 0 in between, so the
                // fast path cannot slip in.
                s.lockWord.fetch_or(kCallLockHeld, std::memory_order_acquire);
                RemoveEntryLocked(0);
                SysSectionLeave(&s.lockSection);
                Take(me);
                return;
            }
            // Free, but others wait: go behind them.
        }

        // A thread that is already queued (woken without being handed the
        // lock) waits again on its own entry instead of queueing twice.
        int index = FindEntryLocked(me);
        if (index < 0) {
            if (s.waitCount == kCallLockQueueSize) {
                SysSectionLeave(&s.lockSection);
                SysSleepMs(1);
                continue;
            }
            if (s.waitCount == 0) {
                // Mark the queue before joining it; if the owner released in
                // the meantime, look again instead of waiting for nobody.
                if (!s.lockWord.compare_exchange_strong(word, word | kCallLockQueued,
                                                        std::memory_order_acq_rel)) {
                    SysSectionLeave(&s.lockSection);
                    continue;
                }
            }
            index = s.waitCount;
            s.waitQueue[index].threadId = me;
            s.waitCount += 1;
        }
        SysEvent* event = s.waitQueue[index].event;
        SysSectionLeave(&s.lockSection);

        if (!quit) {
            SysEventWait(event, -1);
        } else {
            while (!SysEventWait(event, 1000)) {
                if (quit->load(std::memory_order_acquire)) break;
            }
            if (quit->load(std::memory_order_acquire)) {
                // Give up the place in the queue; wake the next one if our
                // entry was the head and the lock is free for it.
                SysSectionEnter(&s.lockSection);
                const int at = FindEntryLocked(me);
                SysEvent* wake = nullptr;
                if (at >= 0) {
                    RemoveEntryLocked(at);
                    if (at == 0 && s.waitCount > 0 && !CallLockHeld()) wake = s.waitQueue[0].event;
                }
                SysSectionLeave(&s.lockSection);
                SysEventReset(event);
                if (wake) SysEventSet(wake);
                if (result) *result = -1;
                return;
            }
        }
        SysEventReset(event);
    }
}

// The last leave found the queued flag: release and wake the head.
void CallLockLeaveSlow(bool yield) {
    CallLockState& s = g_callLock;
    SysEvent* wake = nullptr;
    SysSectionEnter(&s.lockSection);
    s.lockWord.fetch_and(~kCallLockHeld, std::memory_order_release);
    if (s.waitCount > 0) wake = s.waitQueue[0].event;
    SysSectionLeave(&s.lockSection);
    if (wake) {
        SysEventSet(wake);
        if (yield) SysSleepMs(0);
    }
}

int CallLockEnterPump(const std::atomic<int>* quit) {
    int result = 0;
    CallLockEnterSlow(quit, &result);
    return result;
}

void CallLockLeavePump() {
    CallLockState& s = g_callLock;
    if (--s.lockDepth > 0) return;
    s.lockOwner.store(~0u, std::memory_order_relaxed);
    uint32_t expected = kCallLockHeld;
    if (s.lockWord.compare_exchange_strong(expected, 0, std::memory_order_release,
                                           std::memory_order_relaxed))
        return;
    CallLockLeaveSlow(false);
}

void CallLockWakeWaiter(uint32_t threadId) {
    CallLockState& s = g_callLock;
    if (!s.lockReady.load(std::memory_order_acquire)) return;
    SysSectionEnter(&s.lockSection);
    const int at = FindEntryLocked(threadId);
    SysEvent* wake = at >= 0 ? s.waitQueue[at].event : nullptr;
    SysSectionLeave(&s.lockSection);
    if (wake) SysEventSet(wake);
}

void CallLockDestroy() {
    CallLockState& s = g_callLock;
    SysSectionEnter(&g_setUpSection);
    if (s.lockReady.load(std::memory_order_relaxed)) {
        s.lockReady.store(0, std::memory_order_release);
        for (int i = 0; i < kCallLockQueueSize; ++i) s.waitQueue[i] = {0, nullptr};
        s.waitCount = 0;
        s.lockWord.store(0, std::memory_order_release);
        s.lockDepth = 0;
        s.lockOwner.store(~0u, std::memory_order_relaxed);
    }
    SysSectionLeave(&g_setUpSection);
}
