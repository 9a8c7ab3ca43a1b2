// Start-up to the first frame and shut-down, as whole processes, against
// SDL's own window start; and the cost of one ProcessMessage call with no
// message waiting.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "platform/window.h"
#include "qv.h"

namespace {

// Headless unless a display is there to use.
void ChooseVideoDriver() {
    if (!getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
}

const std::string& WorkDir();

// A folder for the log and the duplicate-start lock of the runs.
const std::string& WorkDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/qvbenchXXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Runs body in a child process and waits for it; false when it failed.
template <typename F>
bool InChild(F body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int EngineFirstFrame() {
    if (chdir(WorkDir().c_str()) != 0) return 3;
    setenv("XDG_RUNTIME_DIR", WorkDir().c_str(), 1);
    ChangeWindowMode(1);
    if (EngineInit() != 0) return 1;
    std::vector<uint32_t> frame(640 * 480, 0x336699);
    const int r =
        DisplayPresentFrame(frame.data(), 640 * 4, 640, 480, {32, 0xFF0000, 0x00FF00, 0x0000FF, 0});
    EngineEnd();
    return r == 0 ? 0 : 2;
}

int SdlFirstFrame() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                     480, SDL_WINDOW_SHOWN);
    if (!w) return 1;
    SDL_Surface* s = SDL_GetWindowSurface(w);
    const int ok = s && SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x33, 0x66, 0x99)) == 0 &&
                   SDL_UpdateWindowSurface(w) == 0;
    SDL_DestroyWindow(w);
    SDL_Quit();
    return ok ? 0 : 2;
}

}  // namespace

static void startup_ours(benchmark::State& state) {
    ChooseVideoDriver();
    WorkDir();  // made once here, shared by every child
    for (auto _ : state) {
        if (!InChild(EngineFirstFrame)) {
            state.SkipWithError("the engine did not start");
            break;
        }
    }
}
BENCHMARK(startup_ours)->Name("startup/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

static void startup_sdl2(benchmark::State& state) {
    ChooseVideoDriver();
    for (auto _ : state) {
        if (!InChild(SdlFirstFrame)) {
            state.SkipWithError("SDL did not start");
            break;
        }
    }
}
BENCHMARK(startup_sdl2)->Name("startup/sdl2")->Unit(benchmark::kMillisecond)->UseRealTime();

// One call with nothing waiting, the pump thread running beside it as always.
static void process_message(benchmark::State& state) {
    ChooseVideoDriver();
    if (chdir(WorkDir().c_str()) != 0) {
        state.SkipWithError("no work folder");
        return;
    }
    setenv("XDG_RUNTIME_DIR", WorkDir().c_str(), 1);
    SetLogOutputFlag(0);
    ChangeWindowMode(1);
    WinTestForceActive(1);
    if (EngineInit() != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (int i = 0; i < 20; ++i) ProcessMessage();
    for (auto _ : state) benchmark::DoNotOptimize(ProcessMessage());
    state.SetItemsProcessed(state.iterations());
    EngineEnd();
    WinTestForceActive(0);
}
BENCHMARK(process_message)->Name("process_message")->Unit(benchmark::kNanosecond);
