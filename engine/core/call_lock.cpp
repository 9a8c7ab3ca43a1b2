#include "core/call_lock.h"

#include <new>

namespace {

// Guards the lazy set-up and the teardown, so two threads making their first
// call at once cannot both build the events.
SysSection g_setUpSection;

// First use: the section needs no set-up; the events are made up front.
void CallLockSetUp() {
    CallLockState& s = g_callLock;
    SysSectionEnter(&g_setUpSection);
    if (s.lockReady.load(std::memory_order_relaxed)) {
        SysSectionLeave(&g_setUpSection);
        return;
    }
    s.events = new SysEvent[kCallLockQueueSize];
    for (int i = 0; i < kCallLockQueueSize; ++i) s.waitQueue[i] = {0, &s.events[i]};
    s.lockHeld = 0;
    s.lockOwner = ~0u;
    s.lockDepth = 0;
    s.waitCount = 0;
    s.lockReady.store(1, std::memory_order_release);
    SysSectionLeave(&g_setUpSection);
}

// Removes queue entry `index`: entries behind it move down one place and its
// event goes to the freed last position, so every position keeps a distinct
// event. Section held.
void RemoveEntryLocked(int index) {
    CallLockState& s = g_callLock;
    SysEvent* freed = s.waitQueue[index].event;
    for (int i = index; i < s.waitCount - 1; ++i) s.waitQueue[i] = s.waitQueue[i + 1];
    s.waitQueue[s.waitCount - 1] = {0, freed};
    s.waitCount -= 1;
}

int FindEntryLocked(uint32_t id) {
    const CallLockState& s = g_callLock;
    for (int i = 0; i < s.waitCount; ++i)
        if (s.waitQueue[i].threadId == id) return i;
    return -1;
}

// Shared entry path. quit == nullptr waits without limit; otherwise waits in
// 1000 ms slices and returns -1 once *quit is set.
int EnterCommon(const std::atomic<int>* quit) {
    CallLockState& s = g_callLock;
    if (!s.lockReady.load(std::memory_order_acquire)) CallLockSetUp();
    const uint32_t me = SysThreadId();

    for (;;) {
        SysSectionEnter(&s.lockSection);
        bool take = false;
        if (s.lockHeld) {
            take = s.lockOwner == me;
        } else if (s.waitCount == 0) {
            take = true;
        } else if (s.waitQueue[0].threadId == me) {
            RemoveEntryLocked(0);
            take = true;
        }
        if (take) {
            s.lockHeld = 1;
            s.lockOwner = me;
            s.lockDepth += 1;
            SysSectionLeave(&s.lockSection);
            return 0;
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
                    if (at == 0 && s.waitCount > 0 && !s.lockHeld) wake = s.waitQueue[0].event;
                }
                SysSectionLeave(&s.lockSection);
                SysEventReset(event);
                if (wake) SysEventSet(wake);
                return -1;
            }
        }
        SysEventReset(event);
    }
}

void LeaveCommon(bool yield) {
    CallLockState& s = g_callLock;
    SysEvent* wake = nullptr;
    SysSectionEnter(&s.lockSection);
    if (s.lockDepth == 1) {
        s.lockHeld = 0;
        s.lockOwner = ~0u;
        if (s.waitCount > 0) wake = s.waitQueue[0].event;
    }
    s.lockDepth -= 1;
    SysSectionLeave(&s.lockSection);
    if (wake) {
        SysEventSet(wake);
        if (yield) SysSleepMs(0);
    }
}

}  // namespace

void CallLockEnter() {
    EnterCommon(nullptr);
}
void CallLockLeave() {
    LeaveCommon(true);
}
int CallLockEnterPump(const std::atomic<int>* quit) {
    return EnterCommon(quit);
}
void CallLockLeavePump() {
    LeaveCommon(false);
}

void CallLockDestroy() {
    CallLockState& s = g_callLock;
    SysSectionEnter(&g_setUpSection);
    if (!s.lockReady.load(std::memory_order_relaxed)) {
        SysSectionLeave(&g_setUpSection);
        return;
    }
    s.lockReady.store(0, std::memory_order_release);
    for (int i = 0; i < kCallLockQueueSize; ++i) s.waitQueue[i] = {0, nullptr};
    delete[] s.events;
    s.events = nullptr;
    s.waitCount = 0;
    s.lockHeld = 0;
    s.lockDepth = 0;
    s.lockOwner = ~0u;
    SysSectionLeave(&g_setUpSection);
}
