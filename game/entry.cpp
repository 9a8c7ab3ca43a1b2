// The program entry of the game, natively and in the browser's page (whose
// URL options arrive here as the command line).
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/game.h"
#include "game/page_state.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"
#include "tools/replay/script.h"

namespace {

FILE* g_trace = nullptr;
ScriptedRun g_run;
int g_lastPass = 0;

void TraceAfterScene(int pass) {
    GameTraceLine(g_trace, pass);
}

// The deterministic run: the script's keys, then the clock moved on by
// exactly one pass when it is the fixed one; the loop ends after --frames.
int ScriptedBeforePass(int pass) {
    if (g_run.haveFrames && pass > g_run.frames) return 1;
    int want[256];
    ScriptedRunWanted(g_run, pass, want);
    ScriptedRunHold(&g_run, want);
    if (g_run.fixedClock) SysClockAdvance(16);
    return 0;
}

void ShowAfterPresent(int pass) {
    g_lastPass = pass;
    PageShowState(pass, 0);
}

int Usage() {
    fprintf(stderr,
            "usage: pomikan [--record FILE | --replay FILE] [--trace FILE]\n"
            "               [--seed N] [--keys SPEC|@FILE] [--clock fixed] [--frames N]\n"
            "               [--renderer software|hardware] [--log]\n"
            "  --record FILE  records the run's input (keys, clock, random seed) into FILE\n"
            "  --replay FILE  plays a recorded run back exactly, then ends\n"
            "  --trace FILE   writes the game's state after every frame as CSV\n"
            "  --seed, --keys, --clock fixed, --frames: as pomikan-replay's (a fixed seed,\n"
            "  keys from a script, the clock moved 16 ms a frame, an end after N frames)\n"
            "  --renderer     draws with the 3D device or without it\n"
            "  --log          leaves the application log on\n");
    return 2;
}

// The path as seen from the folder the game was started in.
std::string Absolute(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recordPath, replayPath, tracePath;
    int renderer = 0;  // 0 the engine's choice, 1 software, 2 hardware
    bool logOn = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        const int taken = ScriptedRunOption(&g_run, argc, argv, &i);
        if (taken < 0) return Usage();
        if (taken > 0) continue;
        if (!strcmp(argv[i], "--renderer") && hasValue) {
            const std::string r = argv[++i];
            if (r != "software" && r != "hardware") return Usage();
            renderer = r == "software" ? 1 : 2;
        } else if (!strcmp(argv[i], "--log")) {
            logOn = true;
        } else if (!strcmp(argv[i], "--record") && hasValue) {
            recordPath = Absolute(argv[++i]);
        } else if (!strcmp(argv[i], "--replay") && hasValue) {
            replayPath = Absolute(argv[++i]);
        } else if (!strcmp(argv[i], "--trace") && hasValue) {
            tracePath = Absolute(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (!recordPath.empty() && !replayPath.empty()) return Usage();
    const bool scripted = g_run.haveSeed || g_run.haveFrames || g_run.fixedClock || !g_run.keys.empty();
    if (scripted && !replayPath.empty()) return Usage();
    if (!tracePath.empty()) {
        g_trace = fopen(tracePath.c_str(), "w");
        if (!g_trace) {
            fprintf(stderr, "pomikan: cannot write %s\n", tracePath.c_str());
            return 2;
        }
        GameTraceHeader(g_trace);
    }

    // The data folder sits beside the executable (a page's lies at the root
    // of its files): work from there, as the game did when started from its
    // folder.
    char exe[PATH_MAX];
    if (SysExecutablePath(exe, sizeof exe) == 0) {
        char* slash = strrchr(exe, '/');
        if (slash) {
            *slash = '\0';
            if (chdir(exe[0] ? exe : "/") != 0) return -1;
        }
    }
    if (renderer) SetHardwareRender(renderer == 2 ? 1 : 0);
    if (g_run.fixedClock) {
        // A fixed clock is a harness's: the window counts as active throughout.
        SysClockSetManual(1, 0);
        WinTestForceActive(1);
    }
    GameHooks hooks{};
    if (g_trace) hooks.afterScene = TraceAfterScene;
    if (!recordPath.empty()) hooks.recordPath = recordPath.c_str();
    if (!replayPath.empty()) hooks.replayPath = replayPath.c_str();
    if (scripted) hooks.beforePass = ScriptedBeforePass;
    hooks.afterPresent = ShowAfterPresent;
    hooks.fixedSeed = g_run.haveSeed ? 1 : 0;
    hooks.seed = g_run.seed;
    hooks.logOn = logOn ? 1 : 0;
    const int rc = GameEntry(&hooks);
    PageShowState(g_lastPass, 1);
    if (g_trace && fclose(g_trace) != 0) return 1;
    return rc;
}
