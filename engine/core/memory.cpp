/*
 * Hands out heap blocks with a header in front, and links all live blocks into one list from
 * newest to oldest, ending at a static marker. The header holds its fields twice; each change to a
 * link must be followed by a refresh of the second set, or MemCheck takes the change for damage.
 * Allocating and freeing also keep the byte and block totals in g_mem, which the dump prints. No
 * lock is taken here, so calls must not overlap.
 */
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/system.h"

namespace {

// The list's end marker; it has a header of its own, so linking and
// checking need no special case.
MemHeader g_endMarker{};

// Call it after the last change to a header's fields; null is accepted because the newest block
// has no newer neighbour.
void RefreshCopy(MemHeader* h) {
    if (h) h->copy = h->f;
}

// "\tsize:...  data:<chars> [hex]\n" for one block, into buf.
void FormatBlockLine(const MemHeader* h, char* buf, size_t size) {
    int n = snprintf(buf, size, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<", h->f.size,
                     h->f.size / 1024.0, h->f.source, h->f.line, h->f.id);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(h) + kMemHeaderSize;
    const int shown = h->f.size < 16 ? h->f.size : 16;
    for (int i = 0; i < shown; ++i) {
        // As signed values, bytes from 0x80 up are negative and print as a dot like control
        // characters: 0xE9 becomes -23, below 32.
        const signed char c = static_cast<signed char>(data[i]);
        buf[n++] = c < 32 ? '.' : static_cast<char>(c);
    }
    n += snprintf(buf + n, size - n, "> [");
    for (int i = 0; i < shown; ++i) n += snprintf(buf + n, size - n, "%02x ", data[i]);
    // The last blank becomes the closing bracket; an empty block shows "[]".
    if (shown > 0) --n;
    snprintf(buf + n, size - n, "]\n");
}

void LogBlockLine(const MemHeader* h) {
    char line[256];
    FormatBlockLine(h, line, sizeof line);
    LogAdd(line);
}

void LogTotals() {
    LogAddFormat("\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(g_mem.totalBytes),
                 g_mem.totalBytes / 1024.0, g_mem.count);
}

// The platform record's free slot returns nothing.
void FreeForPlatform(void* p) {
    EngineFree(p);
}

bool ShouldLog(int32_t size) {
    const MemSettings& s = g_mem.settings;
    return s.logSizeOf < 0 || s.logSizeOf == size || s.logEveryBlock;
}

}  // namespace

void* EngineAlloc(size_t size, const char* source, int line) {
    const int64_t call = ++g_mem.calls;
    // With failAt 3, calls 1 and 2 pass and call 3 is refused; call 4 passes again unless
    // failFromOn is set.
    if (g_mem.failAt > 0 && (call == g_mem.failAt || (g_mem.failFromOn && call > g_mem.failAt))) {
        MemDump();
        return nullptr;
    }
    // Sizes are kept as int32 in the header.
    if (size > static_cast<size_t>(INT32_MAX) - kMemHeaderSize) {
        MemDump();
        return nullptr;
    }
    MemHeader* h = static_cast<MemHeader*>(malloc(size + kMemHeaderSize));
    if (!h) {
        MemDump();
        return nullptr;
    }
    // Also leaves the source name empty when none is given.
    memset(&h->f, 0, sizeof h->f);
    h->f.size = static_cast<int32_t>(size);
    if (source) {
        const size_t len = strlen(source);
        // "engine/core/memory.cpp" has 22 characters, so the first 7 are skipped and
        // "core/memory.cpp" is kept.
        const char* tail = len > 15 ? source + len - 15 : source;
        memcpy(h->f.source, tail, strlen(tail) + 1);
    }
    h->f.line = static_cast<uint16_t>(line);
    h->f.id = g_mem.nextId++;

    if (!g_mem.newest) g_mem.newest = &g_endMarker;
    g_mem.newest->f.prev = h;
    h->f.next = g_mem.newest;
    h->f.prev = nullptr;
    g_mem.newest = h;
    RefreshCopy(h);
    // The older neighbour's prev link has just changed, so its copy is stale too.
    RefreshCopy(h->f.next);

    g_mem.totalBytes += h->f.size;
    g_mem.count += 1;

    if (ShouldLog(h->f.size)) {
        LogAdd("mem alloc  ");
        LogBlockLine(h);
    }
    if (g_mem.settings.logTotals) LogTotals();
    if (g_mem.settings.checkAll) MemCheck();
    return reinterpret_cast<char*>(h) + kMemHeaderSize;
}

void* EngineAllocZero(size_t size, const char* source, int line) {
    void* p = EngineAlloc(size, source, line);
    if (p) memset(p, 0, size);
    return p;
}

int EngineFree(void* p) {
    if (!p) return 0;
    MemHeader* h = MemHeaderOf(p);
    g_mem.totalBytes -= h->f.size;
    g_mem.count -= 1;
    // Runs while the block is still linked, so damage to its own header is found as well.
    if (g_mem.settings.checkAll) MemCheck();

    MemHeader* next = h->f.next;
    MemHeader* prev = h->f.prev;
    if (next) next->f.prev = prev;
    if (prev) prev->f.next = next;
    if (g_mem.newest == h) g_mem.newest = next;
    RefreshCopy(prev);
    RefreshCopy(next);

    // Has to come before free, as the line is read from the header and the block's first bytes.
    if (ShouldLog(h->f.size)) {
        LogAdd("mem free  ");
        LogBlockLine(h);
    }
    if (g_mem.settings.logTotals) LogTotals();
    free(h);
    return 1;
}

void MemSetFailure(int64_t nth, int fromOn) {
    g_mem.calls = 0;
    g_mem.failAt = nth > 0 ? nth : 0;
    g_mem.failFromOn = fromOn ? 1 : 0;
}

int64_t MemAllocCalls() {
    return g_mem.calls;
}

void MemInstallPlatformAllocator() {
    SysSetAllocator(SysAllocator{EngineAlloc, EngineAllocZero, FreeForPlatform});
}

void MemDump() {
    LogAdd("\n");
    LogAddFormat("Alloc memory dump");
    for (MemHeader* h = g_mem.newest; h && h != &g_endMarker; h = h->f.next) LogBlockLine(h);
    LogTotals();
    LogAdd("\n");
}

int MemCheck() {
    for (MemHeader* h = g_mem.newest; h && h != &g_endMarker; h = h->f.next) {
        // Compared before the next link is followed, and the walk ends at the first mismatch,
        // since a damaged header's link may lead anywhere.
        if (memcmp(&h->f, &h->copy, sizeof h->f) != 0) {
            LogAdd("以下のメモリ確保情報が破損しました");
            LogBlockLine(h);
            return -1;
        }
    }
    return 0;
}
