// System services of the platform layer: clocks, thread ids, events, the
// short bookkeeping lock, plain files, directories, temporary files, the
// debugger output and the machine facts the start-up probe reports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- clocks

// Milliseconds of the monotonic clock truncated to 32 bits, so the value wraps
// at 2^32 like the multimedia timer it stands in for. Under the manual clock
// (tests, the replay harness) it only moves when advanced.
uint32_t SysTickMs();
// Switches the manual clock on (starting at startMs) or off.
void SysClockSetManual(int on, uint32_t startMs);
// Advances the manual clock; no effect while it is off.
void SysClockAdvance(uint32_t ms);
int SysClockIsManual();
// Resolution of the millisecond clock in ms (the "timer period").
uint32_t SysTickPeriodMs();

// The high-resolution counter: nanoseconds of CLOCK_MONOTONIC.
int64_t SysPerfCounter();
int64_t SysPerfFrequency();

// Processor time-stamp counter; 0 when the processor has none.
uint64_t SysTimeStampCounter();

void SysSleepMs(uint32_t ms);
void SysYield();

// Local wall-clock date and time: year, month, day, hour, minute, second.
void SysLocalTime(int out[6]);

// ---------------------------------------------------------------- threads

// A small id of the calling thread, stable for its life, never 0 or ~0u.
// Kept in a constant-initialised thread-local so reading it costs one load.
inline thread_local uint32_t t_sysThreadId = 0;
uint32_t SysThreadIdAssign();
inline uint32_t SysThreadId() {
    const uint32_t id = t_sysThreadId;
    return id ? id : SysThreadIdAssign();
}

// A manual-reset event: Set wakes every waiter and stays signalled until Reset.
struct SysEvent {
    std::atomic<uint32_t> state{0};
};
void SysEventSet(SysEvent* e);
void SysEventReset(SysEvent* e);
int SysEventIsSet(const SysEvent* e);
// Waits until the event is signalled: 1 when it is, 0 when timeoutMs passed.
// timeoutMs < 0 waits without limit.
int SysEventWait(SysEvent* e, int timeoutMs);

// A worker thread running fn(arg). Null when the thread cannot be created.
struct SysThread;
SysThread* SysThreadCreate(void (*fn)(void*), void* arg);
// Waits until the thread has returned and frees its record; null is ignored.
void SysThreadJoin(SysThread* t);

// The bookkeeping lock: held for a few instructions only, so it spins and
// then yields instead of sleeping in the kernel.
struct SysSection {
    std::atomic<bool> held{false};
};
inline void SysSectionEnter(SysSection* s) {
    if (!s->held.exchange(true, std::memory_order_acquire)) return;
    for (int spins = 0;;) {
        while (s->held.load(std::memory_order_relaxed)) {
            if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                SysYield();
            }
        }
        if (!s->held.exchange(true, std::memory_order_acquire)) return;
    }
}
inline void SysSectionLeave(SysSection* s) {
    s->held.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------- memory

// How the platform layer allocates its own records and buffers. The layer
// cannot call up into the engine's tracked allocator, so the engine hands it
// one through this record when it starts; until then, and in programs that
// never do, plain malloc/calloc/free serve. module names the block's owner
// in the tracker's dump and line its source line. Failures return null.
//
// A block goes back through the free of the record that made it, whatever
// record is current by then: whoever allocates keeps that free function with
// the block, so the record may change while blocks are alive.
struct SysAllocator {
    void* (*alloc)(size_t size, const char* module, int line);
    void* (*allocZero)(size_t size, const char* module, int line);
    void (*free)(void* p);
};

void* SysDefaultAlloc(size_t size, const char* module, int line);
void* SysDefaultAllocZero(size_t size, const char* module, int line);
void SysDefaultFree(void* p);

// The current record; every slot is always set. Callers copy it once per
// block so that the alloc they call and the free they keep belong together.
inline SysAllocator g_sysAllocator{SysDefaultAlloc, SysDefaultAllocZero, SysDefaultFree};

// Makes a the current record. A record with any slot empty ({} included)
// restores the defaults: a free that does not match its alloc must never be
// paired with it. Installing the record already current writes nothing, so
// repeating an installation is harmless while other threads allocate; a
// different record must be installed before they start.
void SysSetAllocator(const SysAllocator& a);

// ---------------------------------------------------------------- files

// Plain files as POSIX descriptors; -1 means no file.
int SysFileOpenRead(const char* path);
// Opens for reading without sharing: fails while another holder has the file
// open through SysFileOpenExclusive (an advisory lock stands in for share modes).
int SysFileOpenExclusive(const char* path);
int SysFileClose(int fd);
int64_t SysFileSize(int fd);
// Moves the file pointer to an absolute position: 0, or -1.
int SysFileSeek(int fd, int64_t pos);
// Reads up to n bytes at the file pointer, retrying short reads: bytes read, or -1.
int64_t SysFileRead(int fd, void* buf, size_t n);
int64_t SysFileWrite(int fd, const void* buf, size_t n);
// Deletes path (if present) and creates it new and empty: 0, or -1.
int SysFileCreateEmpty(const char* path);
// Opens path for appending (creating it), writes n bytes, closes: 0, or -1.
int SysFileAppend(const char* path, const void* data, size_t n);
int SysFileExists(const char* path);
// Creates path new and empty (replacing a file of that name) and opens it for
// writing: the descriptor, or -1.
int SysFileCreateWrite(const char* path);
// Renames a file, replacing one of the new name: 0, or -1.
int SysFileRename(const char* from, const char* to);
// Deletes a file: 0, or -1.
int SysFileRemove(const char* path);

// Finds the file or folder an absolute '/'-separated path names when letters
// a..z may differ in case, component by component (an exact match wins; two-
// byte Shift-JIS characters are compared as they are; with sjisNames 0 the
// names are UTF-8 and every other byte is compared as it is). 0 with the real
// path in out (size bytes), or -1 when some component has no match.
int SysResolvePathNoCase(const char* path, char* out, size_t size, int sjisNames = 1);

// Current directory. Get fills buf (size bytes, NUL-terminated): 0, or -1.
int SysGetCurrentDir(char* buf, size_t size);
int SysSetCurrentDir(const char* path);

// The running program's executable, as an absolute path with links
// resolved (size bytes, NUL-terminated): 0, or -1 when the system does not
// tell or the path does not fit.
int SysExecutablePath(char* buf, size_t size);

// Creates a new, empty temporary file with a unique, unpredictable name in
// $TMPDIR (or /tmp), exclusively and readable by the owner only. Returns the
// descriptor opened for writing and copies the full name into nameBuf when
// given (nameSize bytes); -1 on failure.
int SysMakeTempFile(char* nameBuf, size_t nameSize);

// ---------------------------------------------------------------- output

// The debugger output: text goes to stderr when QV_DEBUG_OUTPUT is set in the
// environment, and nowhere otherwise.
void SysDebugOutput(const char* text);

// ---------------------------------------------------------------- machine

struct SysCpuInfo {
    int hasCpuid;     // 1 when the processor answers CPUID
    char vendor[13];  // 12-character vendor text
    char brand[49];   // brand string, empty when the processor has none
    int hasTsc;       // time-stamp counter feature bit
    int hasMmx;       // MMX feature bit
    int hasSse2;      // SSE2 feature bit
};
void SysQueryCpu(SysCpuInfo* out);

struct SysOsInfo {
    char name[65];            // kernel name, e.g. "Linux"
    char release[65];         // kernel release, e.g. "6.1.0-18-amd64"
    char version[65];         // kernel build text
    char machine[65];         // e.g. "x86_64"
    int major, minor, patch;  // numbers read from the release
};
void SysQueryOs(SysOsInfo* out);

struct SysMemoryInfo {
    uint64_t totalBytes;
    uint64_t freeBytes;
};
void SysQueryMemory(SysMemoryInfo* out);
