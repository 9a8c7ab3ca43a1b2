// System services in the browser (and under node): the clock is the page's
// performance clock, files are Emscripten's file system (the real one under
// node), and there are no threads: a thread cannot be created, and an event
// that nobody can set any more is never waited for.
#include <dirent.h>
#include <emscripten.h>
#include <emscripten/heap.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/system.h"
#include "platform/web/window_web.h"

struct SysThread {
    int unused;
};

namespace {

struct ClockState {
    std::atomic<int> manual{0};         // 1 while the manual clock is on
    std::atomic<uint32_t> manualMs{0};  // the manual clock's value
};
ClockState g_clock;

// performance.now() in nanoseconds: microsecond steps (coarser where the
// page is isolated less), never going back.
int64_t MonotonicNs() {
    return static_cast<int64_t>(emscripten_get_now() * 1000000.0);
}

}  // namespace

// ---------------------------------------------------------------- memory

void* SysDefaultAlloc(size_t size, const char*, int) {
    return malloc(size);
}

void* SysDefaultAllocZero(size_t size, const char*, int) {
    return calloc(1, size);
}

void SysDefaultFree(void* p) {
    free(p);
}

void SysSetAllocator(const SysAllocator& a) {
    SysAllocator next = a;
    if (!a.alloc || !a.allocZero || !a.free)
        next = SysAllocator{SysDefaultAlloc, SysDefaultAllocZero, SysDefaultFree};
    SysAllocator& cur = g_sysAllocator;
    if (cur.alloc == next.alloc && cur.allocZero == next.allocZero && cur.free == next.free) return;
    cur = next;
}

// ---------------------------------------------------------------- clocks

uint32_t SysTickMs() {
    if (g_clock.manual.load(std::memory_order_acquire))
        return g_clock.manualMs.load(std::memory_order_acquire);
    return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNs() / 1000000));
}

void SysClockSetManual(int on, uint32_t startMs) {
    g_clock.manualMs.store(startMs, std::memory_order_release);
    g_clock.manual.store(on ? 1 : 0, std::memory_order_release);
}

void SysClockAdvance(uint32_t ms) {
    g_clock.manualMs.fetch_add(ms, std::memory_order_acq_rel);
}

int SysClockIsManual() {
    return g_clock.manual.load(std::memory_order_acquire);
}

uint32_t SysTickPeriodMs() {
    return 1;
}

int64_t SysPerfCounter() {
    return MonotonicNs();
}
int64_t SysPerfFrequency() {
    return 1000000000LL;
}

uint64_t SysTimeStampCounter() {
    return 0;
}

// In a page the browser has the time (the program's stack kept by
// ASYNCIFY); under node a busy wait, as nothing else runs meanwhile.
void SysSleepMs(uint32_t ms) {
    if (ms == 0) return;
    const double until = emscripten_get_now() + ms;
    if (WebInPage()) WebYield(static_cast<int>(ms));
    while (emscripten_get_now() < until) {
    }
}

void SysYield() {
    WebYieldIfDue();
}

void SysLocalTime(int out[6]) {
    time_t now = time(nullptr);
    tm t;
    localtime_r(&now, &t);
    out[0] = t.tm_year + 1900;
    out[1] = t.tm_mon + 1;
    out[2] = t.tm_mday;
    out[3] = t.tm_hour;
    out[4] = t.tm_min;
    out[5] = t.tm_sec;
}

// ---------------------------------------------------------------- threads

uint32_t SysThreadIdAssign() {
    static std::atomic<uint32_t> next{1};
    t_sysThreadId = next.fetch_add(1, std::memory_order_relaxed);
    return t_sysThreadId;
}

// No threads here: callers take the null as "no thread" and do the work
// themselves, or go without it.
SysThread* SysThreadCreate(void (*)(void*), void*) {
    return nullptr;
}

void SysThreadJoin(SysThread* t) {
    delete t;
}

void SysEventSet(SysEvent* e) {
    e->state.store(1, std::memory_order_release);
}

void SysEventReset(SysEvent* e) {
    e->state.store(0, std::memory_order_release);
}

int SysEventIsSet(const SysEvent* e) {
    return e->state.load(std::memory_order_acquire) != 0;
}

// With one thread, an event not set now is set by nobody while we wait: a
// wait with a limit lets its time pass, one without answers at once.
int SysEventWait(SysEvent* e, int timeoutMs) {
    if (e->state.load(std::memory_order_acquire)) return 1;
    if (timeoutMs > 0) SysSleepMs(static_cast<uint32_t>(timeoutMs));
    return e->state.load(std::memory_order_acquire) != 0;
}

// ---------------------------------------------------------------- files

int SysFileOpenRead(const char* path) {
    if (!path) return -1;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int SysFileOpenExclusive(const char* path) {
    int fd = SysFileOpenRead(path);
    if (fd < 0) return -1;
    // One program per page: nobody else can hold the file.
    return fd;
}

int SysFileClose(int fd) {
    return (fd >= 0 && close(fd) == 0) ? 0 : -1;
}

int64_t SysFileSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int SysFileSeek(int fd, int64_t pos) {
    if (pos < 0) return -1;
    return lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos) ? 0 : -1;
}

int64_t SysFileRead(int fd, void* buf, size_t n) {
    size_t done = 0;
    char* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t SysFileWrite(int fd, const void* buf, size_t n) {
    size_t done = 0;
    const char* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = write(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int SysFileCreateEmpty(const char* path) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}

int SysFileCreateWrite(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int SysFileRename(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : -1;
}

int SysFileRemove(const char* path) {
    return path && unlink(path) == 0 ? 0 : -1;
}

int SysFileAppend(const char* path, const void* data, size_t n) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const int64_t w = SysFileWrite(fd, data, n);
    close(fd);
    return w == static_cast<int64_t>(n) ? 0 : -1;
}

int SysFileExists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

namespace {

// Raises a..z outside two-byte characters (lead 0x81-0x9F/0xE0-0xFC followed
// by a trail byte 0x40-0x7E/0x80-0xFC), as the engine's path code does. For
// UTF-8 names (sjis 0) every a..z byte is raised: none is part of a longer
// character there.
std::string UpperNoSjis(const char* s, size_t n, int sjis) {
    std::string out(s, n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned char>(out[i]);
        if (sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n) {
            const unsigned t = static_cast<unsigned char>(out[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
                ++i;
                continue;
            }
        }
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    }
    return out;
}

}  // namespace

namespace {

// Listings of the folders the resolver has looked into, each checked against
// the folder's modification time before use: adding, removing or renaming an
// entry changes that time, so a listing is never used stale, and opening many
// files costs one stat per path component instead of a folder scan.
struct FolderListing {
    timespec mtime{};
    int sjis = 1;                           // the names' encoding the upper-case map was made for
    bool settled = false;                   // read well after its last change (see FindInFolder)
    std::unordered_set<std::string> names;  // as on disk
    std::unordered_map<std::string, std::string> upper;  // upper-cased -> on disk
};

struct ListingCache {
    std::mutex lock;
    std::unordered_map<std::string, FolderListing> folders;
};

ListingCache& Listings() {
    static ListingCache* cache = new ListingCache;  // lives until the process ends
    return *cache;
}

// The on-disk name in folder that component names, or "" when none does.
std::string FindInFolder(const std::string& folder, const char* comp, size_t n, int sjis) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    ListingCache& cache = Listings();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.folders.find(folder);
    // Folder times advance in coarse steps, so a change made within the same
    // step as the previous one leaves the time as it was: a listing taken less
    // than a moment after its folder's last change is read again every time.
    if (it == cache.folders.end() || !it->second.settled || it->second.sjis != sjis ||
        it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
        it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        DIR* d = opendir(folder.c_str());
        if (!d) return "";
        FolderListing listing;
        listing.mtime = st.st_mtim;
        listing.sjis = sjis;
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL +
                            (now.tv_nsec - st.st_mtim.tv_nsec);
        listing.settled = age > 100000000LL;  // 100 ms
        while (const dirent* de = readdir(d)) {
            const std::string name = de->d_name;
            if (name == "." || name == "..") continue;
            listing.names.insert(name);
            const std::string up = UpperNoSjis(name.data(), name.size(), sjis);
            // Among names that differ only in case, the upper-case one answers.
            auto [slot, fresh] = listing.upper.emplace(up, name);
            if (!fresh && name == up) slot->second = name;
        }
        closedir(d);
        if (cache.folders.size() >= 256) cache.folders.clear();
        it = cache.folders.insert_or_assign(folder, std::move(listing)).first;
    }
    const std::string want(comp, n);
    if (it->second.names.count(want)) return want;
    auto hit = it->second.upper.find(UpperNoSjis(comp, n, sjis));
    return hit == it->second.upper.end() ? "" : hit->second;
}

}  // namespace

namespace {

int ResolvePathNoCase(const char* path, char* out, size_t size, int sjis) {
    std::string real;  // resolved so far, without a trailing '/'
    const char* p = path;
    while (*p) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* e = p;
        while (*e && *e != '/') ++e;
        const size_t n = static_cast<size_t>(e - p);
        real.push_back('/');
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) {
            real.append(p, n);
        } else {
            const std::string folder = real.size() == 1 ? real : real.substr(0, real.size() - 1);
            const std::string name = FindInFolder(folder, p, n, sjis);
            if (name.empty()) return -1;
            real.append(name);
        }
        p = e;
    }
    if (real.empty()) real.push_back('/');
    if (real.size() >= size) return -1;
    memcpy(out, real.c_str(), real.size() + 1);
    return 0;
}

}  // namespace

int SysResolvePathNoCase(const char* path, char* out, size_t size, int sjisNames) {
    if (!path || path[0] != '/' || !out || size == 0) return -1;
    // The listing cache and the names are standard containers; running out
    // of memory in them is a path that cannot be resolved, not an exception
    // through the engine's calls.
    try {
        return ResolvePathNoCase(path, out, size, sjisNames);
    } catch (...) {
        return -1;
    }
}

int SysGetCurrentDir(char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    if (!getcwd(buf, size)) {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}

int SysSetCurrentDir(const char* path) {
    return (path && chdir(path) == 0) ? 0 : -1;
}

// Under node the program is its script (the .js beside its .wasm and data);
// a page has no path of its own, and the data lies at the file system's root.
int SysExecutablePath(char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    // clang-format off
    char* path = reinterpret_cast<char*>(EM_ASM_INT({
        var p = (typeof process === "object" && process.argv && process.argv[1])
                    ? require("path").resolve(process.argv[1]) : "/index.html";
        return allocateUTF8(p);
    }));
    // clang-format on
    if (!path) return -1;
    const size_t n = strlen(path);
    const int r = n > 0 && n < size ? 0 : -1;
    if (r == 0) memcpy(buf, path, n + 1);
    free(path);
    return r;
}

int SysMakeTempFile(char* nameBuf, size_t nameSize) {
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    char tmpl[4096];
    const size_t len = strlen(dir);
    const char* sep = (len > 0 && dir[len - 1] == '/') ? "" : "/";
    if (snprintf(tmpl, sizeof tmpl, "%s%stmpXXXXXX", dir, sep) >= static_cast<int>(sizeof tmpl))
        return -1;
    // mkstemp picks an unpredictable name and creates it with O_EXCL, mode 0600.
    int fd = mkstemp(tmpl);
    if (fd < 0) return -1;
    if (nameBuf && nameSize > 0) {
        if (strlen(tmpl) >= nameSize) {
            close(fd);
            unlink(tmpl);
            return -1;
        }
        memcpy(nameBuf, tmpl, strlen(tmpl) + 1);
    }
    return fd;
}

// ---------------------------------------------------------------- output

void SysDebugOutput(const char* text) {
    static const int enabled = getenv("QV_DEBUG_OUTPUT") != nullptr;
    if (enabled && text) fputs(text, stderr);
}

// ---------------------------------------------------------------- machine

// A wasm machine: no CPUID, no time-stamp counter, no MMX or SSE2.
void SysQueryCpu(SysCpuInfo* out) {
    memset(out, 0, sizeof *out);
    snprintf(out->vendor, sizeof out->vendor, "WebAssembly");
    snprintf(out->brand, sizeof out->brand, "WebAssembly (32-bit)");
}

void SysQueryOs(SysOsInfo* out) {
    memset(out, 0, sizeof *out);
    struct utsname u;
    if (uname(&u) != 0) return;
    snprintf(out->name, sizeof out->name, "%s", u.sysname);
    snprintf(out->release, sizeof out->release, "%s", u.release);
    snprintf(out->version, sizeof out->version, "%s", u.version);
    snprintf(out->machine, sizeof out->machine, "%s", u.machine);
    sscanf(u.release, "%d.%d.%d", &out->major, &out->minor, &out->patch);
}

// The heap is the machine's memory here: the most it may grow to, and what
// it has not taken yet.
void SysQueryMemory(SysMemoryInfo* out) {
    const uint64_t limit = emscripten_get_heap_max();
    const uint64_t now = emscripten_get_heap_size();
    out->totalBytes = limit;
    out->freeBytes = limit > now ? limit - now : 0;
}
