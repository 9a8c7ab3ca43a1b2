// pomikan-replay: the game's real entry and frame loop run headless and
// deterministically: a fixed seed, the engine clock advanced exactly 16 ms a
// pass, keys from a script, a stop after N passes, a CSV trace per pass and
// PNG pictures of the presented frames.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "game/game.h"
#include "platform/display.h"
#include "platform/gl_device.h"
#include "platform/png_codec.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"
#include "tools/replay/script.h"

namespace {

struct ReplayState {
    ScriptedRun run;  // seed, frames, key script
    FILE* trace = nullptr;
    std::string shotDir;  // absolute; empty: no pictures
    int shotEvery = 1;
    int shotFailed = 0;
    int renderer = 0;   // 0 the engine's choice, 1 software, 2 hardware
    int sawDevice = 0;  // a pass presented through the 3D device
    // The pilot: keys chosen from the game's state instead of a script.
    int pilot = 0;
    int pilotRun = 0;           // runs started so far
    int pilotFrames = 0;        // passes of the current run
    FILE* pilotKeys = nullptr;  // the keys it chose, as a key script
    int pilotPressFrom = 0;     // first pass of the press being held, 0 none
    // Resident memory written every rssEvery passes.
    int rssEvery = 0;
    FILE* rss = nullptr;
};
ReplayState g_replay;

int Usage() {
    fprintf(stderr,
            "usage: pomikan-replay --seed N --frames N [--keys SPEC|@FILE] [--trace FILE]\n"
            "       pomikan-replay --input RECORDING [--frames N] [--trace FILE] ...\n"
            "                      [--shots DIR [--shot-every K]] [--renderer software|hardware]\n"
            "  SPEC: comma-separated A-B:key (passes from 1, inclusive; key space or escape)\n"
            "  --clock fixed is accepted for the game's sake: the replay's clock is always\n"
            "  the fixed one, 16 ms a pass\n"
            "  --shots writes the window after every K-th pass (1 by default) as\n"
            "  DIR/frame_NNNNN.png, NNNNN the pass number\n"
            "  --renderer hardware draws with the 3D device (a GL context through the\n"
            "  offscreen video driver), software without it; by default the engine\n"
            "  chooses, which headless (no GL in the dummy video driver) is software\n"
            "  --input plays the input recorded by pomikan --record (its seed, keys and\n"
            "  clock) in place of --seed and --keys\n"
            "more options:\n"
            "  --pilot [FILE]   play with keys chosen from the game's state in place of\n"
            "                   --keys: runs of varied length, each ended by a crash into\n"
            "                   the floor, then a new run; FILE gets the keys as a script\n"
            "  --rss-every K FILE  write \"pass,rss_kib\" to FILE every K passes\n"
            "  --home DIR       work from DIR (its data/ or DATA.QVA) in place of the\n"
            "                   tool's folder\n"
            "  --log            leave the application log on (AppLog.txt in the home)\n"
            "  --leak-check     exit 3 when blocks are still allocated after EngineEnd\n");
    return 2;
}

// Resident set size of this process in KiB, or -1.
long ResidentKib() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    const int n = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The pilot's Space for this pass, from the state the previous pass left.
// In play it holds the bird near the middle of the field (the walls end a
// run at 32 and 416) until the run has lasted its planned length, then lets
// it fall into the floor; the game-over panel is left with a press, and the
// title needs Space released once before the press that starts a run.
int PilotSpace() {
    // Planned run lengths: 5 s to 35 s, never the same twice in a row.
    const int planned = 300 + (g_replay.pilotRun * 977) % 1800;
    if (scene == SCENE_TITLE) {
        g_replay.pilotFrames = 0;
        return spaceLatch ? 0 : 1;
    }
    if (gameOverShown == 1) return 1;
    if (playState != PLAYING) return 0;
    if (g_replay.pilotFrames++ == 0) ++g_replay.pilotRun;
    if (g_replay.pilotFrames > planned) return 0;
    // Aim a few passes ahead so the speed gained is braked in time.
    return playerY + 6.0f * playerVY > 224.0f ? 1 : 0;
}

void PilotRecord(int pass, int space) {
    if (!g_replay.pilotKeys) return;
    if (space && !g_replay.pilotPressFrom) g_replay.pilotPressFrom = pass;
    if (!space && g_replay.pilotPressFrom) {
        fprintf(g_replay.pilotKeys, "%d-%d:space\n", g_replay.pilotPressFrom, pass - 1);
        g_replay.pilotPressFrom = 0;
    }
}

int BeforePass(int pass) {
    if (g_replay.rss && pass > 1 && (pass - 1) % g_replay.rssEvery == 0)
        fprintf(g_replay.rss, "%d,%ld\n", pass - 1, ResidentKib());
    if (pass > g_replay.run.frames) {
        PilotRecord(pass, 0);
        return 1;
    }
    // Hold exactly the keys the script (or the pilot) names for this pass.
    int want[256];
    ScriptedRunWanted(g_replay.run, pass, want);
    if (g_replay.pilot) {
        want[kKeySpace] = PilotSpace();
        PilotRecord(pass, want[kKeySpace]);
    }
    ScriptedRunHold(&g_replay.run, want);
    SysClockAdvance(16);
    return 0;
}

void AfterScene(int pass) {
    if (g_replay.trace) GameTraceLine(g_replay.trace, pass);
}

// The window's picture after a present, read back pixel by pixel from the
// window surface the present wrote.
void AfterPresent(int pass) {
    if (GlDeviceIsOpen()) g_replay.sawDevice = 1;
    if (g_replay.shotDir.empty() || pass % g_replay.shotEvery != 0 || g_replay.shotFailed) return;
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int64_t v = DispTestReadWindowPixel(x, y);
            if (v < 0) {
                fprintf(stderr, "pomikan-replay: the window has no picture at pass %d\n", pass);
                g_replay.shotFailed = 1;
                return;
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4];
            p[0] = static_cast<uint8_t>(v >> 16);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v);
            p[3] = 255;
        }
    char name[32];
    snprintf(name, sizeof name, "/frame_%05d.png", pass);
    const std::string path = g_replay.shotDir + name;
    if (PngWriteRgba(path.c_str(), rgba.data(), width, height) != 0) {
        fprintf(stderr, "pomikan-replay: cannot write %s%s\n", g_replay.shotDir.c_str(), name);
        g_replay.shotFailed = 1;
    }
}

// The folder of this executable, where data/ lies beside it (the script's
// folder when the tool runs under node).
std::string ExecutableFolder() {
    char exe[PATH_MAX];
    if (SysExecutablePath(exe, sizeof exe) != 0) return {};
    return std::filesystem::path(exe).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    ScriptedRun& run = g_replay.run;
    run.program = "pomikan-replay";
    std::string tracePath, shotDir, homeDir, pilotPath, rssPath, inputPath;
    bool logOn = false, leakCheck = false, haveKeys = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const int taken = ScriptedRunOption(&run, argc, argv, &i);
        if (taken < 0) return Usage();
        if (taken > 0) {
            if (a == "--keys") haveKeys = true;
        } else if (a == "--input" && hasValue) {
            inputPath = argv[++i];
        } else if (a == "--trace" && hasValue) {
            tracePath = argv[++i];
        } else if (a == "--shots" && hasValue) {
            shotDir = argv[++i];
        } else if (a == "--renderer" && hasValue) {
            const std::string r = argv[++i];
            if (r == "software")
                g_replay.renderer = 1;
            else if (r == "hardware")
                g_replay.renderer = 2;
            else
                return Usage();
        } else if (a == "--pilot") {
            g_replay.pilot = 1;
            if (hasValue && argv[i + 1][0] != '-') pilotPath = argv[++i];
        } else if (a == "--rss-every" && i + 2 < argc) {
            g_replay.rssEvery = atoi(argv[++i]);
            rssPath = argv[++i];
            if (g_replay.rssEvery < 1) return Usage();
        } else if (a == "--home" && hasValue) {
            homeDir = argv[++i];
        } else if (a == "--log") {
            logOn = true;
        } else if (a == "--leak-check") {
            leakCheck = true;
        } else if (a == "--shot-every" && hasValue) {
            g_replay.shotEvery = atoi(argv[++i]);
            if (g_replay.shotEvery < 1) return Usage();
        } else {
            return Usage();
        }
    }
    // A recording brings its own seed, and ends the run when it ends.
    if (!inputPath.empty()) {
        if (!run.haveFrames) run.frames = INT_MAX;
        run.haveSeed = run.haveFrames = true;
        if (haveKeys || g_replay.pilot) return Usage();
        std::error_code ec;
        inputPath = std::filesystem::absolute(inputPath, ec).string();
    }
    if (!run.haveSeed || !run.haveFrames) return Usage();
    if (!tracePath.empty()) {
        g_replay.trace = fopen(tracePath.c_str(), "w");
        if (!g_replay.trace) {
            fprintf(stderr, "pomikan-replay: cannot write %s\n", tracePath.c_str());
            return 2;
        }
        GameTraceHeader(g_replay.trace);
    }

    if (!pilotPath.empty() && !(g_replay.pilotKeys = fopen(pilotPath.c_str(), "w"))) {
        fprintf(stderr, "pomikan-replay: cannot write %s\n", pilotPath.c_str());
        return 2;
    }
    if (!rssPath.empty() && !(g_replay.rss = fopen(rssPath.c_str(), "w"))) {
        fprintf(stderr, "pomikan-replay: cannot write %s\n", rssPath.c_str());
        return 2;
    }
    if (g_replay.rss) fprintf(g_replay.rss, "pass,rss_kib\n");

    if (!shotDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(shotDir, ec);
        g_replay.shotDir = std::filesystem::absolute(shotDir, ec).string();
        if (ec || !std::filesystem::is_directory(g_replay.shotDir)) {
            fprintf(stderr, "pomikan-replay: cannot make %s\n", shotDir.c_str());
            return 2;
        }
    }

    // Like the game, work from the executable's folder so that data/ is
    // found wherever the tool is started from (the paths given on the
    // command line were opened or made absolute above).
    const std::string home = homeDir.empty() ? ExecutableFolder() : homeDir;
    if (!home.empty() && chdir(home.c_str()) != 0) {
        fprintf(stderr, "pomikan-replay: cannot enter %s\n", home.c_str());
        return 2;
    }
    // A replay is a harness, not a second copy of the game: give it a lock
    // folder of its own so that it runs beside the game and beside other
    // replays.
    char lockDir[] = "/tmp/pomikan-replay-XXXXXX";
    if (!mkdtemp(lockDir)) {
        fprintf(stderr, "pomikan-replay: cannot make a lock folder\n");
        return 2;
    }
    setenv("XDG_RUNTIME_DIR", lockDir, 1);

    // Headless: no window on a screen, no sound device; the window counts as
    // active and the clock moves only when a pass moves it.
    // Hardware mode needs a GL context: the offscreen driver (EGL) gives one
    // without a display; the dummy driver has no GL, so the engine draws in
    // software.
    setenv("SDL_VIDEODRIVER", g_replay.renderer == 2 ? "offscreen" : "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SysClockSetManual(1, 0);
    WinTestForceActive(1);

    GameHooks hooks{};
    hooks.beforePass = BeforePass;
    hooks.afterScene = AfterScene;
    hooks.afterPresent = AfterPresent;
    hooks.fixedSeed = 1;
    hooks.seed = run.seed;
    hooks.logOn = logOn ? 1 : 0;
    if (!inputPath.empty()) hooks.replayPath = inputPath.c_str();
    const int rc = GameEntry(&hooks);
    if (g_replay.pilotKeys && fclose(g_replay.pilotKeys) != 0) return 1;
    if (g_replay.rss && fclose(g_replay.rss) != 0) return 1;
    if (leakCheck && g_mem.count != 0) {
        fprintf(stderr, "pomikan-replay: %d blocks (%lld bytes) still allocated after EngineEnd\n",
                g_mem.count, static_cast<long long>(g_mem.totalBytes));
        return 3;
    }
    std::error_code ec;
    std::filesystem::remove_all(lockDir, ec);
    if (g_replay.trace && fclose(g_replay.trace) != 0) return 1;
    if (g_replay.renderer == 2 && !g_replay.sawDevice) {
        fprintf(stderr, "pomikan-replay: no GL context, the game ran in software mode\n");
        return 1;
    }
    if (g_replay.renderer == 1 && g_replay.sawDevice) return 1;
    return rc == 0 && !g_replay.shotFailed ? 0 : 1;
}
