// One pass of the game's frame loop (message pump, scene logic, drawing,
// present conversion), in software mode on a headless window, over a replay
// with keys that keep the game busy: runs started at once, the player kept
// in the field for as long as the enemies allow, every game-over left at
// once. The engine clock is advanced 16 ms a pass, so the frame wait ends
// at its first look at the clock and the time is the loop's own work.
// game_frame_gl/ours: the same loop in hardware mode on OpenGL ES 2.0
// (the offscreen video driver, Mesa's software rasteriser here), the
// present reading the back target into the window's picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "child_run.h"
#include "game/game.h"
#include "graphics/graphics.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"

namespace {

struct PassTimes {
    int64_t totalNs;  // passes 2..N: pass 1 also finishes the start-up
    int64_t maxNs;
    int64_t cpuNs;  // the process's CPU time over the same passes, all threads
    int passes;
    int runs;        // runs started
    int playPasses;  // passes in the play scene
    int hardware;    // 1 when the passes drew with the 3D device
};

struct GameBench {
    int frames = 0;
    int64_t lastNs = 0;
    int64_t cpuStartNs = 0;
    bool held = false;
    PassTimes times{};
};
GameBench g_bench;

int64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The busy key script, decided from the state the previous pass left.
bool WantSpace(int pass) {
    if (scene == SCENE_TITLE) return pass % 2 == 0;  // pressed and released: no latch holds
    if (playState == PLAYING) return playerY + 4.0f * playerVY > 224.0f;
    return gameOverShown == 1;
}

int BeforePass(int pass) {
    const int64_t now = NowNs();
    if (pass > 2) {
        const int64_t ns = now - g_bench.lastNs;
        g_bench.times.totalNs += ns;
        g_bench.times.maxNs = std::max(g_bench.times.maxNs, ns);
        ++g_bench.times.passes;
    }
    if (pass == 2) g_bench.cpuStartNs = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    if (pass > g_bench.frames) {
        g_bench.times.cpuNs = NowNs(CLOCK_PROCESS_CPUTIME_ID) - g_bench.cpuStartNs;
        return 1;
    }
    const bool want = WantSpace(pass);
    if (want != g_bench.held) WinTestInjectKey(kKeySpace, want ? 1 : 0);
    g_bench.held = want;
    SysClockAdvance(16);
    g_bench.lastNs = NowNs();
    return 0;
}

void AfterScene(int) {
    if (scene == SCENE_PLAY && sceneChanged == 1) ++g_bench.times.runs;
    if (scene == SCENE_PLAY) ++g_bench.times.playPasses;
    g_bench.times.hardware = g_screenMode.softwareRender ? 0 : 1;
}

// The child's side: the whole game, timed per pass; the figures go back
// through the pipe.
int RunGameInChild(int frames, bool hardware, int out) {
    if (chdir(QV_SOURCE_DIR) != 0) return 3;
    char lockDir[] = "/tmp/qvgamebenchXXXXXX";
    if (!mkdtemp(lockDir)) return 3;
    setenv("XDG_RUNTIME_DIR", lockDir, 1);
    setenv("SDL_VIDEODRIVER", hardware ? "offscreen" : "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (hardware) {
        setenv("QV_GL", "es2", 1);
        SetHardwareRender(1);
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps blocks of its own to the end of the process.
        __lsan_disable();
#endif
    }
    SysClockSetManual(1, 100000);
    WinTestForceActive(1);
    g_bench.frames = frames;
    GameHooks hooks{};
    hooks.beforePass = BeforePass;
    hooks.afterScene = AfterScene;
    hooks.fixedSeed = 1;
    hooks.seed = 2026;
    const int rc = GameEntry(&hooks);
    rmdir(lockDir);
    if (rc != 0) return 1;
    const ssize_t n = write(out, &g_bench.times, sizeof g_bench.times);
    return n == static_cast<ssize_t>(sizeof g_bench.times) ? 0 : 2;
}

}  // namespace

// The engine keeps its state in globals and starts once per process, so
// every replay runs in a child of its own.
static void GameFrame(benchmark::State& state, bool hardware) {
    const int frames = getenv("QV_BENCH_SMALL") ? 200 : 5000;
    for (auto _ : state) {
        PassTimes t{};
        if (!RunInChild<PassTimes>([&](int fd) { return RunGameInChild(frames, hardware, fd); },
                                   &t) ||
            t.passes <= 0) {
            state.SkipWithError("the replay did not run");
            break;
        }
        if (hardware && !t.hardware) {
            state.SkipWithError("no GL context: the game ran in software mode");
            break;
        }
        if (t.runs == 0) {
            state.SkipWithError("the key script started no run");
            break;
        }
        state.SetIterationTime(double(t.totalNs) / t.passes / 1e9);
        // On a shared machine the wall time also holds the waits for a core;
        // the CPU time per pass is the loop's own cost.
        state.counters["cpu_pass_ms"] = double(t.cpuNs) / t.passes / 1e6;
        state.counters["max_pass_ms"] = double(t.maxNs) / 1e6;
        state.counters["runs"] = t.runs;
        state.counters["play_share"] = double(t.playPasses) / frames;
    }
}
static void game_frame_ours(benchmark::State& state) {
    GameFrame(state, false);
}
static void game_frame_gl_ours(benchmark::State& state) {
    GameFrame(state, true);
}
// Each iteration is a whole replay; its time is that of one average pass.
BENCHMARK(game_frame_ours)
    ->Name("game_frame/ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(game_frame_gl_ours)
    ->Name("game_frame_gl/ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
