// Frame pacing at 60 fps over 600 frames of a running engine (a window, a
// few boxes drawn and presented each frame): ours with SetTargetFrameRate,
// with the vertical-blank wait off and on, against the usual hand-made loop
// that sleeps the rest of the frame with SDL_Delay, and against the engine's
// own vertical-blank wait (a 60 Hz raster) with no pacing. Each frame's length is
// taken from CLOCK_MONOTONIC after each present, independently of the
// engine's own measurement. Reported: the mean frame (the target is
// 16667 us, within 2%), its spread, the 99th percentile and the worst frame.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "child_run.h"
#include "qv.h"

namespace {

constexpr int kFps = 60;

struct PacingFigures {
    double meanUs, spreadUs, p99Us, worstUs;
    int frames;
};

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

enum class Loop { Ours, OursVsync, VsyncOnly, SdlDelay };

// The child's side: the engine started headless, `frames` frames paced by
// the loop's way, the figures written to out.
int RunPacedFrames(Loop loop, int frames, int out) {
    char dir[] = "/tmp/qvpacebenchXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 3;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    if (!getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetLogOutputFlag(0);
    SetRunWhileInactive(1);
    ChangeWindowMode(1);
    if (EngineInit() != 0) return 1;
    SetVSyncWaitFlag(loop == Loop::OursVsync || loop == Loop::VsyncOnly ? 1 : 0);
    SetTargetFrameRate(loop == Loop::SdlDelay || loop == Loop::VsyncOnly ? 0 : kFps);
    SetTargetScreen(SCREEN_BACK);
    std::vector<double> us;
    int64_t last = 0;
    // Two frames more: the first present is the pacing's origin, the
    // second the first whole frame.
    for (int i = 0; i < frames + 2; ++i) {
        const uint32_t start = SDL_GetTicks();
        ProcessMessage();
        ClearTargetScreen();
        for (int k = 0; k < 20; ++k)
            DrawFilledBox((i * 3 + k * 29) % 600, k * 22, (i * 3 + k * 29) % 600 + 40, k * 22 + 20,
                          0x2080F0u + static_cast<unsigned>(k));
        PresentScreen();
        if (loop == Loop::SdlDelay) {
            // The common hand-made limiter: sleep what is left of 1000 / 60
            // whole milliseconds.
            const uint32_t spent = SDL_GetTicks() - start;
            if (spent < 1000 / kFps) SDL_Delay(1000 / kFps - spent);
        }
        const int64_t now = NowNs();
        if (i >= 2) us.push_back(static_cast<double>(now - last) / 1000.0);
        last = now;
    }
    EngineEnd();
    rmdir(dir);
    PacingFigures f{};
    f.frames = static_cast<int>(us.size());
    double sum = 0, sq = 0;
    for (double v : us) sum += v;
    f.meanUs = sum / f.frames;
    for (double v : us) sq += (v - f.meanUs) * (v - f.meanUs);
    f.spreadUs = std::sqrt(sq / f.frames);
    std::sort(us.begin(), us.end());
    f.p99Us = us[static_cast<size_t>(std::ceil(0.99 * f.frames)) - 1];
    f.worstUs = us.back();
    return write(out, &f, sizeof f) == static_cast<ssize_t>(sizeof f) ? 0 : 2;
}

void PacingBench(benchmark::State& state, Loop loop) {
    const int frames = getenv("QV_BENCH_SMALL") ? 60 : 600;
    for (auto _ : state) {
        PacingFigures f{};
        if (!RunInChild<PacingFigures>([&](int fd) { return RunPacedFrames(loop, frames, fd); },
                                       &f) ||
            f.frames != frames) {
            state.SkipWithError("the paced run did not complete");
            break;
        }
        state.SetIterationTime(f.meanUs / 1e6);
        state.counters["mean_us"] = f.meanUs;
        state.counters["spread_us"] = f.spreadUs;
        state.counters["p99_us"] = f.p99Us;
        state.counters["worst_us"] = f.worstUs;
        state.counters["fps"] = 1e6 / f.meanUs;
        state.counters["off_target_pct"] = 100.0 * (f.meanUs - 1e6 / kFps) / (1e6 / kFps);
    }
}

}  // namespace

static void pacing_60fps_ours(benchmark::State& state) {
    PacingBench(state, Loop::Ours);
}
static void pacing_60fps_vsync_ours(benchmark::State& state) {
    PacingBench(state, Loop::OursVsync);
}
static void pacing_60fps_vsync_only(benchmark::State& state) {
    PacingBench(state, Loop::VsyncOnly);
}
static void pacing_60fps_sdl_delay(benchmark::State& state) {
    PacingBench(state, Loop::SdlDelay);
}
BENCHMARK(pacing_60fps_ours)
    ->Name("pacing_60fps/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pacing_60fps_vsync_ours)
    ->Name("pacing_60fps_vsync/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pacing_60fps_vsync_only)
    ->Name("pacing_60fps_vsync/vsync_only")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(pacing_60fps_sdl_delay)
    ->Name("pacing_60fps/sdl_delay")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
