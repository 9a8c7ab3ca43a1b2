// pomikan-replay: the game's real entry and frame loop run headless and
// deterministically: a fixed seed, the engine clock advanced exactly 16 ms a
// pass, keys from a script, a stop after N passes, a CSV trace per pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

struct KeyRange {
    int first, last;  // passes, inclusive
    int scanCode;
};

struct ReplayState {
    int frames = 0;
    std::vector<KeyRange> keys;
    FILE* trace = nullptr;
    int held[256] = {};
};
ReplayState g_replay;

int Usage() {
    fprintf(stderr,
            "usage: pomikan-replay --seed N --frames N [--keys SPEC|@FILE] [--trace FILE]\n"
            "  SPEC: comma-separated A-B:key (passes from 1, inclusive; key space or escape)\n");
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

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 0;
    bool haveSeed = false, haveFrames = false;
    std::string keySpec, tracePath;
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

    // Headless: no window on a screen, no sound device; the window counts as
    // active and the clock moves only when a pass moves it.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SysClockSetManual(1, 0);
    WinTestForceActive(1);

    GameHooks hooks{};
    hooks.beforePass = BeforePass;
    hooks.afterScene = AfterScene;
    hooks.fixedSeed = 1;
    hooks.seed = seed;
    const int rc = GameEntry(&hooks);
    if (g_replay.trace) fclose(g_replay.trace);
    return rc == 0 ? 0 : 1;
}
