// The program entry of the game.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/game.h"

namespace {

FILE* g_trace = nullptr;

void TraceAfterScene(int pass) {
    GameTraceLine(g_trace, pass);
}

int Usage() {
    fprintf(stderr,
            "usage: pomikan [--record FILE | --replay FILE] [--trace FILE]\n"
            "  --record FILE  records the run's input (keys, clock, random seed) into FILE\n"
            "  --replay FILE  plays a recorded run back exactly, then ends\n"
            "  --trace FILE   writes the game's state after every frame as CSV\n");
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
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!strcmp(argv[i], "--record") && hasValue) {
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
    if (!tracePath.empty()) {
        g_trace = fopen(tracePath.c_str(), "w");
        if (!g_trace) {
            fprintf(stderr, "pomikan: cannot write %s\n", tracePath.c_str());
            return 2;
        }
        GameTraceHeader(g_trace);
    }

    // The data folder sits beside the executable: work from there, as the
    // game did when started from its folder.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        char* slash = strrchr(exe, '/');
        if (slash) {
            *slash = '\0';
            if (chdir(exe[0] ? exe : "/") != 0) return -1;
        }
    }
    if (recordPath.empty() && replayPath.empty() && !g_trace) return GameEntry(nullptr);
    GameHooks hooks{};
    if (g_trace) hooks.afterScene = TraceAfterScene;
    if (!recordPath.empty()) hooks.recordPath = recordPath.c_str();
    if (!replayPath.empty()) hooks.replayPath = replayPath.c_str();
    const int rc = GameEntry(&hooks);
    if (g_trace && fclose(g_trace) != 0) return 1;
    return rc;
}
