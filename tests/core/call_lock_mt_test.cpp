// The call lock under real threads; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/call_lock.h"

namespace {

// Polls every millisecond with no deadline: a condition that never comes true hangs the test
// instead of failing it.
void WaitUntil(const std::function<bool()>& cond) {
    while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Reads the count inside lockSection because other threads change it while they queue. It does not
// enter the call lock, so the holder can use it to learn that a thread has really queued before
// taking the next step.
int WaitCount() {
    SysSectionEnter(&g_callLock.lockSection);
    const int n = g_callLock.waitCount;
    SysSectionLeave(&g_callLock.lockSection);
    return n;
}

// Collects letters in the order in which threads got the lock. The mutex is its own, so the record
// stays sound even if the call lock let two threads in; the tests read seen directly once the
// writers are joined.
struct Order {
    std::mutex m;
    std::vector<char> seen;
    void Add(char c) {
        std::lock_guard<std::mutex> g(m);
        seen.push_back(c);
    }
};

}  // namespace

// Three entries by one thread raise lockDepth to 3, and two leaves bring it down to 1, which still
// keeps the other thread out. Only the third leave hands the lock over.
TEST(CallLock, NestedEntryDoesNotBlockAndOnlyTheLastLeaveReleases) {
    CallLockEnter();
    CallLockEnter();
    CallLockEnter();
    EXPECT_EQ(g_callLock.lockDepth, 3);
    EXPECT_EQ(g_callLock.lockOwner.load(), SysThreadId());

    std::atomic<int> got{0};
    std::thread other([&] {
        CallLockEnter();
        got = 1;
        CallLockLeave();
    });
    // The leaves below must happen with a waiter in the queue; otherwise the thread might arrive
    // after the last one and the check of got would show nothing.
    WaitUntil([] { return WaitCount() == 1; });
    CallLockLeave();
    CallLockLeave();
    EXPECT_EQ(got.load(), 0) << "released before the outermost leave";
    CallLockLeave();
    other.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(CallLockHeld(), 0);
    // With no holder the owner is ~0u, not 0.
    EXPECT_EQ(g_callLock.lockOwner.load(), ~0u);
}

// Each thread is started only after the one before it has been counted in the queue, so the
// arrival order is b, c, d and not left to the scheduler.
TEST(CallLock, WaitersAreServedInArrivalOrder) {
    Order order;
    CallLockEnter();
    std::thread b([&] {
        CallLockEnter();
        order.Add('b');
        CallLockLeave();
    });
    WaitUntil([] { return WaitCount() == 1; });
    std::thread c([&] {
        CallLockEnter();
        order.Add('c');
        CallLockLeave();
    });
    WaitUntil([] { return WaitCount() == 2; });
    std::thread d([&] {
        CallLockEnter();
        order.Add('d');
        CallLockLeave();
    });
    WaitUntil([] { return WaitCount() == 3; });
    CallLockLeave();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(order.seen, (std::vector<char>{'b', 'c', 'd'}));
}

TEST(CallLock, ArrivalAtReleaseQueuesBehindTheWokenWaiter) {
    // The releasing owner comes straight back; the waiter it woke must still
    // be served first, every time.
    for (int round = 0; round < 50; ++round) {
        Order order;
        CallLockEnter();
        std::thread b([&] {
            CallLockEnter();
            order.Add('b');
            CallLockLeave();
        });
        WaitUntil([] { return WaitCount() == 1; });
        CallLockLeave();
        // This entry may come before b has run at all. If the leave above simply marked the lock
        // free, this thread could take it again and the order would be a, b.
        CallLockEnter();
        order.Add('a');
        CallLockLeave();
        b.join();
        // b is joined before this check, so a failed round can leave the test without a running
        // thread behind it.
        ASSERT_EQ(order.seen, (std::vector<char>{'b', 'a'})) << "round " << round;
    }
}

TEST(CallLock, FullQueueRetriesUntilAPlaceIsFree) {
    CallLockEnter();
    // Fill every place with threads that do not exist.
    SysSectionEnter(&g_callLock.lockSection);
    // The ids are non-zero and differ from each other; a threadId of 0 marks a free place, as the
    // clearing loop below shows.
    for (int i = 0; i < kCallLockQueueSize; ++i) g_callLock.waitQueue[i].threadId = 0x7fff0000u + i;
    g_callLock.waitCount = kCallLockQueueSize;
    SysSectionLeave(&g_callLock.lockSection);

    std::atomic<int> got{0};
    std::thread t([&] {
        CallLockEnter();
        got = 1;
        CallLockLeave();
    });
    // A thread that finds no place leaves waitCount as it is, so there is nothing to poll for; a
    // fixed pause gives it time to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(WaitCount(), kCallLockQueueSize);
    EXPECT_EQ(got.load(), 0);

    // Free the queue; the retrying thread finds a place and waits there.
    SysSectionEnter(&g_callLock.lockSection);
    // The ids and the count are cleared within one stay in the section, so the retrying thread
    // cannot see a count that disagrees with the places.
    for (int i = 0; i < kCallLockQueueSize; ++i) g_callLock.waitQueue[i].threadId = 0;
    g_callLock.waitCount = 0;
    SysSectionLeave(&g_callLock.lockSection);
    // The count of 1 is now the real thread, as the invented ones are gone. Leaving before this
    // point would not test a handover from the queue.
    WaitUntil([] { return WaitCount() == 1; });
    CallLockLeave();
    t.join();
    EXPECT_EQ(got.load(), 1);
}

TEST(CallLock, EveryQueuePositionKeepsADistinctEvent) {
    CallLockEnter();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] {
            CallLockEnter();
            CallLockLeave();
        });
        // Waiting for i + 1 after each start makes the queue grow to 8 waiters at once, so eight
        // positions are in use before the lock is released.
        WaitUntil([i] { return WaitCount() == i + 1; });
    }
    CallLockLeave();
    for (auto& t : threads) t.join();
    // The lock is held while the event pointers are copied, and all threads are joined, so no
    // place changes during the loop.
    CallLockEnter();
    std::vector<SysEvent*> events;
    for (int i = 0; i < kCallLockQueueSize; ++i) events.push_back(g_callLock.waitQueue[i].event);
    CallLockLeave();
    // Sorting puts equal pointers next to each other, which is what std::unique needs to find a
    // repeat. Any null pointer comes to the front, where the last check looks for it.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(std::unique(events.begin(), events.end()), events.end());
    EXPECT_EQ(events.front() != nullptr, true);
}

TEST(CallLock, PumpVariantGivesUpItsPlaceWhenQuitIsSet) {
    std::atomic<int> quit{0};
    Order order;
    CallLockEnter();
    // Starts at 1, which is neither of the results the tests expect (0 for taken, -1 for given
    // up), so the -1 below must come from the call.
    std::atomic<int> pumpResult{1};
    std::thread pump([&] { pumpResult = CallLockEnterPump(&quit); });
    WaitUntil([] { return WaitCount() == 1; });
    std::thread b([&] {
        CallLockEnter();
        order.Add('b');
        CallLockLeave();
    });
    WaitUntil([] { return WaitCount() == 2; });

    // Setting the flag signals no event; the waiting pump has to notice it by itself.
    quit = 1;
    pump.join();  // within one 1000 ms wait slice
    EXPECT_EQ(pumpResult.load(), -1);
    // The pump has taken itself out of the queue, 2 waiters down to 1, and b has kept its place.
    EXPECT_EQ(WaitCount(), 1);
    // The handover must now reach b, although b queued behind a waiter that has left.
    CallLockLeave();
    b.join();
    EXPECT_EQ(order.seen, (std::vector<char>{'b'}));
}

TEST(CallLock, PumpVariantTakesAndHandsOverLikeAnyCaller) {
    std::atomic<int> quit{0};
    Order order;
    CallLockEnter();
    std::thread pump([&] {
        // A failed ASSERT here returns from the lambda only, not from the test.
        ASSERT_EQ(CallLockEnterPump(&quit), 0);
        order.Add('p');
        // b gets the lock from this leave, which shows that the pump's own leave call serves the
        // same queue.
        CallLockLeavePump();
    });
    WaitUntil([] { return WaitCount() == 1; });
    std::thread b([&] {
        CallLockEnter();
        order.Add('b');
        CallLockLeave();
    });
    WaitUntil([] { return WaitCount() == 2; });
    CallLockLeave();
    pump.join();
    b.join();
    EXPECT_EQ(order.seen, (std::vector<char>{'p', 'b'}));
}

TEST(CallLock, SerialisesManyThreads) {
    long counter = 0;  // deliberately not atomic: the lock alone protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 2000; ++i) {
                CallLockGuard g;
                // The second guard nests in the first. Both are gone at the end of each pass, so
                // the threads compete for the lock 2000 times each.
                CallLockGuard nested;
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    // An increment lost to two threads inside at once would leave the sum below 12000.
    EXPECT_EQ(counter, 6 * 2000);
    EXPECT_EQ(g_callLock.waitCount, 0);
}

TEST(CallLock, DestroyClosesTheEventsAndTheNextEntryRebuilds) {
    CallLockEnter();
    CallLockLeave();
    ASSERT_EQ(g_callLock.lockReady.load(), 1);
    // Nobody holds the lock or waits for it here, so no thread can be sleeping on an event that is
    // being closed.
    CallLockDestroy();
    EXPECT_EQ(g_callLock.lockReady.load(), 0);
    for (int i = 0; i < kCallLockQueueSize; ++i) ASSERT_EQ(g_callLock.waitQueue[i].event, nullptr);
    CallLockEnter();
    EXPECT_EQ(g_callLock.lockReady.load(), 1);
    CallLockLeave();
    // Leaves the lock unbuilt for whatever runs next; the next entry sets it up again, as just
    // shown.
    CallLockDestroy();
}
