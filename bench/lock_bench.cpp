// The call lock against the standard recursive mutex.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/call_lock.h"

namespace {

// The engine always runs with its pump thread, and the C library takes
// shortcuts in its mutexes while a process has a single thread; an idle
// second thread keeps the comparison honest.
struct IdleThread {
    std::atomic<bool> stop{false};
    std::thread t{[this] {
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }};
    ~IdleThread() {
        stop = true;
        t.join();
    }
};

}  // namespace

static void lock_uncontended_ours(benchmark::State& state) {
    IdleThread idle;
    for (auto _ : state) {
        CallLockEnter();
        benchmark::ClobberMemory();
        CallLockLeave();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lock_uncontended_ours)->Name("lock_uncontended/ours");

static void lock_uncontended_std(benchmark::State& state) {
    static std::recursive_mutex m;
    IdleThread idle;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lock_uncontended_std)->Name("lock_uncontended/std_recursive_mutex");

static void lock_nested_ours(benchmark::State& state) {
    IdleThread idle;
    CallLockEnter();
    for (auto _ : state) {
        CallLockEnter();
        benchmark::ClobberMemory();
        CallLockLeave();
    }
    CallLockLeave();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lock_nested_ours)->Name("lock_nested/ours");

static void lock_nested_std(benchmark::State& state) {
    static std::recursive_mutex m;
    IdleThread idle;
    m.lock();
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
    m.unlock();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lock_nested_std)->Name("lock_nested/std_recursive_mutex");

// Two threads hand the lock back and forth: each iteration is one hand-over
// from the benchmark thread to the partner and back.
template <typename Lock, typename Unlock>
static void PingPong(benchmark::State& state, Lock lock, Unlock unlock) {
    std::atomic<int> turn{0};
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            lock();
            if (stop.load()) {
                unlock();
                break;
            }
            if (turn.load() == 1) turn.store(0);
            unlock();
        }
    });
    for (auto _ : state) {
        turn.store(1);
        for (;;) {
            lock();
            const bool back = turn.load() == 0;
            unlock();
            if (back) break;
        }
    }
    stop.store(true);
    partner.join();
    state.SetItemsProcessed(state.iterations());
}

static void lock_handover_ours(benchmark::State& state) {
    PingPong(
        state, [] { CallLockEnter(); }, [] { CallLockLeave(); });
}
BENCHMARK(lock_handover_ours)->Name("lock_handover/ours")->UseRealTime();

static void lock_handover_std(benchmark::State& state) {
    static std::recursive_mutex m;
    PingPong(
        state, [] { m.lock(); }, [] { m.unlock(); });
}
BENCHMARK(lock_handover_std)->Name("lock_handover/std_recursive_mutex")->UseRealTime();
