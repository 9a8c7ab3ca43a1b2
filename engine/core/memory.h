// The tracked allocator: every engine block carries a header naming its
// source and line, all live blocks form one list that can be dumped and
// checked for damage.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemHeader;

// The header fields; the header holds them twice, the second time as the
// copy MemCheck compares against.
struct MemFields {
    char source[16];  // last 15 characters of the source path, NUL-terminated
    uint16_t id;      // allocation id, 16-bit counter that wraps
    uint16_t line;    // source line; -1 is stored as 65535
    int32_t size;     // bytes of the user part
    MemHeader* next;  // next older block, or the end marker
    MemHeader* prev;  // next newer block, null for the newest
};

struct MemHeader {
    MemFields f;
    MemFields copy;
};

// The fields are packed without padding (24 bytes and two links: 40 with
// 8-byte pointers, 32 with 4-byte ones), and the header, the fields twice,
// is a multiple of 16 bytes (80 or 64), so the user part keeps the 16-byte
// alignment of malloc's own blocks.
inline constexpr size_t kMemHeaderSize = sizeof(MemHeader);
static_assert(sizeof(MemFields) == 24 + 2 * sizeof(MemHeader*));
static_assert(kMemHeaderSize == 2 * sizeof(MemFields) && kMemHeaderSize % 16 == 0);

struct MemSettings {
    int logEveryBlock;  // 1 logs each allocation and free
    int logSizeOf;      // logs blocks of this size; negative logs all
    int logTotals;      // 1 logs the totals line after each allocation and free
    int checkAll;       // 1 runs MemCheck on every allocation and free
};

struct MemState {
    MemSettings settings;  // all 0 at start
    MemHeader* newest;     // null until the first allocation
    int64_t totalBytes;    // bytes of all live user parts
    int count;             // live blocks
    uint16_t nextId;       // next allocation id
    // Test setting (never set by the engine): allocations asked for since
    // the last MemSetFailure, and the one to refuse (0: none).
    int64_t calls;
    int64_t failAt;
    int failFromOn;  // 1 refuses failAt and every later allocation too
};

inline MemState g_mem{};

// size bytes with a tracked header; null when the heap is exhausted (the
// block list is dumped to the log first). source may be null, line -1.
void* EngineAlloc(size_t size, const char* source, int line);
void* EngineAllocZero(size_t size, const char* source, int line);
// 0 for null, else non-zero once the block is returned to the heap.
int EngineFree(void* p);
// Logs every live block, newest first, and the totals.
void MemDump();
// Makes the platform layer allocate through EngineAlloc/EngineFree, under
// the module names it passes. Blocks it made before keep going back to the
// allocator that made them. Calling it again changes nothing.
void MemInstallPlatformAllocator();
// Test setting: refuses the nth allocation from now on (counted from 1) as
// an exhausted heap would, and with fromOn = 1 every later one as well;
// nth 0 refuses none. Either way the count starts again from 0.
void MemSetFailure(int64_t nth, int fromOn);
// Allocations asked for since the last MemSetFailure (or the start), the
// refused ones included.
int64_t MemAllocCalls();
// 0, or -1 at the first block whose header differs from its copy (logged).
int MemCheck();

// The header in front of a block from EngineAlloc (tests and tools).
inline MemHeader* MemHeaderOf(void* p) {
    return reinterpret_cast<MemHeader*>(static_cast<char*>(p) - kMemHeaderSize);
}
