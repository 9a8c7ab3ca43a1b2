// pomikan-alloc-sweep: the game under refused allocations. One run of the
// game (start-up, every asset, a font, a movie and an archive member when
// given, a number of replay passes, shut-down) is made once to count its
// allocations, then again in a child process for every chosen N with the
// tracker refusing the N-th allocation (or the N-th and every later one).
// Each child must end in one of two ways: the engine shut down cleanly with
// no block left allocated, or the engine's fatal path (exit code 255 with
// its text in the log). Anything else - a signal, a sanitizer report, a
// leak, a hang - is a fault and is printed with the N that shows it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "game/game.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    int frames = 300;
    long long first = 1, last = 0;  // last 0: the counted total
    long long stride = 1;
    long long samples = 0;  // >0: this many N spread evenly in place of stride
    bool fromOn = false;
    int jobs = 1;
    int timeoutSeconds = 120;
    std::string movie, archive;  // extra assets, optional
    std::string keep;            // folder for the homes of failing children
};

Options g_opt;

// What a child loads besides the game's own assets, and when.
struct Extras {
    int font = -1, movie = -1, packed = -1;
};
Extras g_extras;

// Space held in short presses: the title is left at once and the bird
// flies up and down through the play scene; the run ends in a crash when
// the passes allow.
int ChildBeforePass(int pass) {
    if (pass > g_opt.frames) return 1;
    const int space = (pass % 40) < 14 ? 1 : 0;
    static int held = 0;
    if (space != held) {
        WinTestInjectKey(kKeySpace, space);
        held = space;
    }
    SysClockAdvance(16);
    if (pass == 1) {
        g_extras.font = CreateFontHandle(nullptr, 16, -1, FONT_NORMAL);
        if (!g_opt.movie.empty()) {
            g_extras.movie = LoadGraphFromFile("movie.clip");
            if (g_extras.movie != -1) PlayMovieToGraph(g_extras.movie);
        }
        if (!g_opt.archive.empty()) g_extras.packed = LoadGraphFromFile("pack/img_imo.bmp");
        fprintf(stderr, "extras: font %d, movie %d, archive member %d\n", g_extras.font,
                g_extras.movie, g_extras.packed);
    }
    return 0;
}

void ChildAfterScene(int pass) {
    DrawTextWithFont(8, 440, "Pomikan 0123456789", 0xFFFFFF, 0, g_extras.font);
    if (g_extras.movie != -1) DrawGraphAt(480, 300, g_extras.movie, 0);
    if (g_extras.packed != -1) DrawGraphAt(600, 8, g_extras.packed, 1);
    if (pass == g_opt.frames / 2 && g_extras.font != -1) {
        // Half-way the font goes and comes back: its glyphs are made again.
        DeleteFontHandle(g_extras.font);
        g_extras.font = CreateFontHandle(nullptr, 20, -1, FONT_NORMAL);
    }
}

// The child: works from `home`, runs the game with the failure set, and
// writes the allocation count to `countFd` when it is not -1.
[[noreturn]] void RunChild(const std::string& home, long long nth, int countFd) {
    if (chdir(home.c_str()) != 0) _exit(97);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Quiet: every refused allocation dumps the block list to the log.
    if (!freopen("child.out", "w", stdout) || !freopen("child.out", "a", stderr)) _exit(97);
    SysClockSetManual(1, 0);
    WinTestForceActive(1);
    GameHooks hooks{};
    hooks.beforePass = ChildBeforePass;
    hooks.afterScene = ChildAfterScene;
    hooks.fixedSeed = 1;
    hooks.seed = 7;
    hooks.logOn = 1;
    MemSetFailure(nth, g_opt.fromOn ? 1 : 0);
    const int rc = GameEntry(&hooks);
    const long long calls = MemAllocCalls();
    if (countFd >= 0) {
        char buf[32];
        const int n = snprintf(buf, sizeof buf, "%lld", calls);
        if (write(countFd, buf, n) != n) _exit(98);
    }
    // EngineEnd freed every block it could; what is left is a leak. A start
    // that failed returns -1 and must have freed all the same.
    if (g_mem.count != 0) {
        fprintf(stderr, "leak: %d blocks, %lld bytes\n", g_mem.count,
                static_cast<long long>(g_mem.totalBytes));
        exit(3);
    }
    exit(rc == 0 || rc == -1 ? 0 : 4);
}

std::string MakeHome(const fs::path& base, const fs::path& data, long long nth) {
    const fs::path home = base / ("n" + std::to_string(nth));
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home);
    fs::create_directory_symlink(data, home / "data");
    if (!g_opt.movie.empty()) fs::create_symlink(fs::absolute(g_opt.movie), home / "movie.clip");
    if (!g_opt.archive.empty()) fs::create_symlink(fs::absolute(g_opt.archive), home / "pack.QVA");
    return home.string();
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Running {
    pid_t pid;
    long long nth;
    std::string home;
    time_t started;
};

// "" when the child ended in one of the two accepted ways, else what it did.
std::string Judge(int status, const std::string& home) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    if (code == 0) return "";
    if (code == 255) {
        // The fatal path: its text is the last thing logged before the
        // shut-down's own lines.
        if (ReadFile(fs::path(home) / "AppLog.txt").empty()) return "fatal exit with an empty log";
        return "";
    }
    if (code == 3) return "blocks left allocated after EngineEnd";
    return "exit code " + std::to_string(code) + " (sanitizer report or error, see child.out)";
}

int Usage() {
    fprintf(stderr,
            "usage: pomikan-alloc-sweep [--frames N] [--first N] [--last N] [--stride S | --samples K]\n"
            "                           [--from-on] [--jobs J] [--timeout SECONDS]\n"
            "                           [--movie FILE] [--archive FILE.QVA] [--keep DIR]\n"
            "  counts the allocations of one run, then runs the game once for every\n"
            "  chosen N with the N-th allocation refused (--from-on: it and every later one)\n"
            "  --archive: an archive holding IMG_IMO.BMP, read as pack/img_imo.bmp\n"
            "  --keep: the homes (log, output) of failing runs are moved there\n");
    return 2;
}

// The folder of this executable, where data/ lies beside it.
fs::path ExecutableFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    return fs::path(exe).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool v = i + 1 < argc;
        if (a == "--frames" && v) {
            g_opt.frames = atoi(argv[++i]);
        } else if (a == "--first" && v) {
            g_opt.first = atoll(argv[++i]);
        } else if (a == "--last" && v) {
            g_opt.last = atoll(argv[++i]);
        } else if (a == "--stride" && v) {
            g_opt.stride = atoll(argv[++i]);
        } else if (a == "--samples" && v) {
            g_opt.samples = atoll(argv[++i]);
        } else if (a == "--from-on") {
            g_opt.fromOn = true;
        } else if (a == "--jobs" && v) {
            g_opt.jobs = atoi(argv[++i]);
        } else if (a == "--timeout" && v) {
            g_opt.timeoutSeconds = atoi(argv[++i]);
        } else if (a == "--movie" && v) {
            g_opt.movie = argv[++i];
        } else if (a == "--archive" && v) {
            g_opt.archive = argv[++i];
        } else if (a == "--keep" && v) {
            g_opt.keep = argv[++i];
        } else {
            return Usage();
        }
    }
    if (g_opt.frames < 1 || g_opt.first < 1 || g_opt.stride < 1 || g_opt.jobs < 1 ||
        g_opt.samples < 0 || g_opt.timeoutSeconds < 1)
        return Usage();

    const fs::path data = ExecutableFolder() / "data";
    char baseName[] = "/tmp/pomikan-alloc-sweep-XXXXXX";
    if (!mkdtemp(baseName)) {
        fprintf(stderr, "pomikan-alloc-sweep: cannot make a work folder\n");
        return 2;
    }
    const fs::path base = baseName;

    // The count: one run with nothing refused.
    long long total = 0;
    {
        const std::string home = MakeHome(base, data, 0);
        int fds[2];
        if (pipe(fds) != 0) return 2;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            RunChild(home, 0, fds[1]);
        }
        close(fds[1]);
        char buf[32] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string fault = Judge(status, home);
        if (n <= 0 || !fault.empty()) {
            fprintf(stderr, "pomikan-alloc-sweep: the run with nothing refused failed: %s\n%s",
                    fault.c_str(), ReadFile(fs::path(home) / "child.out").c_str());
            return 1;
        }
        total = atoll(buf);
        // What the run loaded besides the game's own assets.
        const std::string out = ReadFile(fs::path(home) / "child.out");
        const size_t at = out.find("extras:");
        if (at != std::string::npos) printf("%s", out.substr(at, out.find('\n', at) - at + 1).c_str());
    }
    const long long last = g_opt.last > 0 && g_opt.last < total ? g_opt.last : total;
    std::vector<long long> ns;
    if (g_opt.samples > 0) {
        const long long span = last - g_opt.first + 1;
        for (long long k = 0; k < g_opt.samples && span > 0; ++k) {
            const long long n = g_opt.first + (span * k + span / 2) / g_opt.samples;
            if (ns.empty() || ns.back() != n) ns.push_back(n);
        }
    } else {
        for (long long n = g_opt.first; n <= last; n += g_opt.stride) ns.push_back(n);
    }
    printf("allocations in one run: %lld; trying %zu values of N (%s)\n", total, ns.size(),
           g_opt.fromOn ? "that allocation and every later one refused"
                        : "that allocation refused");
    fflush(stdout);

    const time_t start = time(nullptr);
    std::vector<Running> running;
    size_t next = 0;
    int faults = 0, fatal = 0;
    while (next < ns.size() || !running.empty()) {
        while (next < ns.size() && static_cast<int>(running.size()) < g_opt.jobs) {
            const long long n = ns[next++];
            const std::string home = MakeHome(base, data, n);
            fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) RunChild(home, n, -1);
            running.push_back({pid, n, home, time(nullptr)});
        }
        bool reaped = false;
        for (size_t i = 0; i < running.size(); ++i) {
            int status = 0;
            const pid_t r = waitpid(running[i].pid, &status, WNOHANG);
            std::string fault;
            if (r == 0) {
                if (time(nullptr) - running[i].started < g_opt.timeoutSeconds) continue;
                kill(running[i].pid, SIGKILL);
                waitpid(running[i].pid, &status, 0);
                fault = "hung (killed after " + std::to_string(g_opt.timeoutSeconds) + " s)";
            } else {
                fault = Judge(status, running[i].home);
                if (fault.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 255) ++fatal;
            }
            std::error_code ec;
            if (!fault.empty()) {
                ++faults;
                printf("FAULT at N=%lld: %s\n", running[i].nth, fault.c_str());
                const std::string out = ReadFile(fs::path(running[i].home) / "child.out");
                printf("%s\n", out.substr(out.size() > 4000 ? out.size() - 4000 : 0).c_str());
                if (!g_opt.keep.empty()) {
                    fs::create_directories(g_opt.keep, ec);
                    fs::rename(running[i].home,
                               fs::path(g_opt.keep) / ("n" + std::to_string(running[i].nth)), ec);
                }
            }
            fs::remove_all(running[i].home, ec);
            running.erase(running.begin() + static_cast<long>(i));
            reaped = true;
            break;
        }
        if (!reaped) usleep(5000);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    printf("tried %zu values of N in %lld s: %d ended through the fatal path, %d faults\n",
           ns.size(), static_cast<long long>(time(nullptr) - start), fatal, faults);
    return faults == 0 ? 0 : 1;
}
