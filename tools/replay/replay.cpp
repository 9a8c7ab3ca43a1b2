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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/display.h"
#include "platform/gl_device.h"
#include "platform/png_codec.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"

namespace {

struct KeyRange {
    int first, last;  // passes, inclusive
    int scanCode;
};

struct ReplayState {
    int frames = 0;
    std::vector<KeyRange> keys;
    FILE* trace = nullptr;
    std::string shotDir;  // absolute; empty: no pictures
    int shotEvery = 1;
    int shotFailed = 0;
    int held[256] = {};
    int renderer = 0;    // 0 the engine's choice, 1 software, 2 hardware
    int sawDevice = 0;   // a pass presented through the 3D device
};
ReplayState g_replay;

int Usage() {
    fprintf(stderr,
            "usage: pomikan-replay --seed N --frames N [--keys SPEC|@FILE] [--trace FILE]\n"
            "                      [--shots DIR [--shot-every K]] [--renderer software|hardware]\n"
            "  SPEC: comma-separated A-B:key (passes from 1, inclusive; key space or escape)\n"
            "  --shots writes the window after every K-th pass (1 by default) as\n"
            "  DIR/frame_NNNNN.png, NNNNN the pass number\n"
            "  --renderer hardware draws with the 3D device (a GL context through the\n"
            "  offscreen video driver), software without it; by default the engine\n"
            "  chooses, which headless (no GL in the dummy video driver) is software\n");
    return 2;
}

bool ParseKeys(const std::string& spec, std::vector<KeyRange>* out) {
    std::stringstream ss(spec);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        int a = 0, b = 0;
        char key[16] = {};
        if (sscanf(item.c_str(), "%d-%d:%15s", &a, &b, key) != 3 || a < 1 || b < a) return false;
        int code;
        if (!strcmp(key, "space")) {
            code = kKeySpace;
        } else if (!strcmp(key, "escape")) {
            code = kKeyEscape;
        } else {
            return false;
        }
        out->push_back({a, b, code});
    }
    return true;
}

int CountActive(const auto& pool) {
    int n = 0;
    for (const auto& o : pool) n += o.active ? 1 : 0;
    return n;
}

int BeforePass(int pass) {
    if (pass > g_replay.frames) return 1;
    // Hold exactly the keys the script names for this pass.
    int want[256] = {};
    for (const KeyRange& k : g_replay.keys)
        if (pass >= k.first && pass <= k.last) want[k.scanCode] = 1;
    for (int code : {kKeySpace, kKeyEscape}) {
        if (want[code] != g_replay.held[code]) {
            WinTestInjectKey(code, want[code]);
            g_replay.held[code] = want[code];
        }
    }
    SysClockAdvance(16);
    return 0;
}

void AfterScene(int pass) {
    if (!g_replay.trace) return;
    fprintf(g_replay.trace, "%d,%d,%d,%d,%.4f,%.4f,%d,%d,%d,%.4f,%d,%d,%d,%d,%d\n", pass, scene,
            sceneChanged, playState, playerY, playerVY, score, shownScore, level, scrollSpeed,
            bestScore, gameOverShown, CountActive(potatoes), CountActive(effects),
            CountActive(enemies));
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

// The folder of this executable, where data/ lies beside it.
std::string ExecutableFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    return std::filesystem::path(exe).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 0;
    bool haveSeed = false, haveFrames = false;
    std::string keySpec, tracePath, shotDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seed" && hasValue) {
            seed = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
            haveSeed = true;
        } else if (a == "--frames" && hasValue) {
            g_replay.frames = atoi(argv[++i]);
            haveFrames = true;
        } else if (a == "--keys" && hasValue) {
            keySpec = argv[++i];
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
        } else if (a == "--shot-every" && hasValue) {
            g_replay.shotEvery = atoi(argv[++i]);
            if (g_replay.shotEvery < 1) return Usage();
        } else {
            return Usage();
        }
    }
    if (!haveSeed || !haveFrames || g_replay.frames < 0) return Usage();
    if (!keySpec.empty() && keySpec[0] == '@') {
        std::ifstream in(keySpec.substr(1));
        if (!in) {
            fprintf(stderr, "pomikan-replay: cannot read %s\n", keySpec.c_str() + 1);
            return 2;
        }
        std::stringstream s;
        s << in.rdbuf();
        keySpec = s.str();
        for (char& c : keySpec)
            if (c == '\n' || c == '\r' || c == ' ') c = ',';
    }
    if (!ParseKeys(keySpec, &g_replay.keys)) {
        fprintf(stderr, "pomikan-replay: bad key script\n");
        return Usage();
    }
    if (!tracePath.empty()) {
        g_replay.trace = fopen(tracePath.c_str(), "w");
        if (!g_replay.trace) {
            fprintf(stderr, "pomikan-replay: cannot write %s\n", tracePath.c_str());
            return 2;
        }
        fprintf(g_replay.trace,
                "frame,scene,sceneChanged,playState,playerY,playerVY,score,shownScore,level,"
                "scrollSpeed,bestScore,gameOverShown,potatoes,effects,enemies\n");
    }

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
    const std::string home = ExecutableFolder();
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
    hooks.seed = seed;
    const int rc = GameEntry(&hooks);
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
