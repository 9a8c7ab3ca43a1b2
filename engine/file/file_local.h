// Internals of the file layer: plain file stream records, the threaded
// stream, the open-file table of the archive-aware access table and the
// handle registry of the plain-only table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "file/file.h"
#include "platform/system.h"

inline constexpr int kMaxOpenFiles = 512;
// Handles of the archive-aware table: open-file table index with the top four
// bits set, so a handle is never 0.
inline constexpr uint32_t kOpenFileTag = 0xF0000000u;
// Handles of the plain-only table: registry index in bits 0-11, a check number
// in bits 12-27 that catches stale handles, and this tag on top.
inline constexpr uint32_t kPlainHandleTag = 0xE0000000u;
inline constexpr int kMaxPlainHandles = 4096;

// Read buffer of a plain stream: small reads are served from it so that a
// reader going through a file a few bytes at a time costs no system call each.
inline constexpr int64_t kPlainBufferSize = 32768;
// Read-ahead cache of a threaded stream.
inline constexpr uint32_t kFileCacheSize = 131072;
// Longest path a threaded stream keeps for its worker.
inline constexpr size_t kThreadPathSize = 4096;

struct PlainStream {
    int fd;                 // OS file; -1 for a threaded stream (its worker owns the file)
    int useThread;          // 1: the record is a ThreadedStream
    int endFlag;            // 1 once a read met the end
    int64_t position;       // bytes from the start
    int64_t size;           // bytes, taken at open
    int64_t osPosition;     // where the OS file pointer stands; -1 unknown
    unsigned char* buffer;  // kPlainBufferSize bytes, allocated at the first small read
    int64_t bufferStart;    // file offset of buffer[0]
    int64_t bufferFill;     // valid bytes in buffer
};

enum FileThreadRequest : int {
    kRequestOpen = 0,
    kRequestCloseFile = 1,
    kRequestRead = 2,
    kRequestSeek = 3,
    kRequestEnd = 4,
};

// A plain stream whose file is owned by a worker thread that reads ahead while
// the stream is idle. The caller writes the request fields only while the done
// event is signalled and before it sets the request event; the worker touches
// them and the cache only between picking up a request and signalling done,
// and the cache also while it waits.
struct ThreadedStream {
    PlainStream base;            // base.useThread = 1
    SysThread* thread;           // the worker
    int workerFile;              // the file as opened by the worker, -1 when none
    SysEvent requestEvent;       // set by the caller to start a request
    SysEvent doneEvent;          // set by the worker when a request is finished
    int request;                 // FileThreadRequest
    int workerEnded;             // 1 once the worker has returned
    int openFailed;              // 1 when the worker could not open the file
    char path[kThreadPathSize];  // file to open
    unsigned char* readBuffer;   // read request: destination
    int64_t readPosition;        //   file offset
    int64_t readSize;            //   bytes wanted; becomes the bytes read
    int64_t seekTarget;          // seek request: file offset
    int64_t cacheStart;          // file offset of cache[0]
    uint32_t cacheFill;          // bytes held in the cache
    // Counters for tests: reads the worker made for requests and read-aheads.
    std::atomic<uint32_t> directReads;
    std::atomic<uint32_t> readAheads;
    // While set (tests only), the worker holds each request until this event
    // is signalled, so a test can see a request still pending.
    SysEvent* holdRequests;
    unsigned char cache[kFileCacheSize];
};

// Read state of an archive member.
struct ArchiveMember {
    uint32_t entry;       // offset of its file table entry
    unsigned char* copy;  // decompressed copy, or null when read from the file
    int endFlag;          // 1 once a read met the end
    int64_t position;     // bytes from the member's start
    int64_t size;         // bytes
    int64_t dataPos;      // absolute file offset of the stored bytes
};

// One entry of the archive-aware open-file table.
struct OpenFile {
    int kind;              // 1 archive member, 0 plain file
    PlainStream* plain;    // plain kind
    int archive;           // archive index (member kind)
    ArchiveMember member;  // member kind
};

struct PlainHandleSlot {
    PlainStream* stream;  // null when free
    uint32_t handle;      // the handle given out for this slot
};

struct FileSettings {
    int plainOnly;   // 1 makes the default table the plain-only variant
    int plainFirst;  // 1: a plain file of the path wins over an archive member
};

struct FileState {
    FileSettings settings;
    FileAccessTable access;                   // current table; empty until selected
    OpenFile* openFiles[kMaxOpenFiles];       // archive-aware table's entries
    int openCount;                            // occupied entries
    PlainHandleSlot plain[kMaxPlainHandles];  // plain-only table's handles
    uint16_t plainCheck;                      // next check number
};

inline FileState g_file{};

// Plain file streams (threaded when useThread is 1). Open returns null on
// failure; a missing file logs nothing.
PlainStream* PlainStreamOpen(const char* path, int useThread);
int PlainStreamClose(PlainStream* s);
int64_t PlainStreamTell(PlainStream* s);
int PlainStreamSeek(PlainStream* s, int64_t offset, int origin);
size_t PlainStreamRead(void* buffer, size_t elemSize, size_t count, PlainStream* s);
int PlainStreamEof(PlainStream* s);
int PlainStreamIdle(PlainStream* s);

// The threaded kind (file_thread.cpp); PlainStream dispatches to these.
PlainStream* ThreadedStreamOpen(const char* path);
int ThreadedStreamClose(ThreadedStream* t);
int ThreadedStreamSeek(ThreadedStream* t, int64_t target);
size_t ThreadedStreamRead(void* buffer, size_t elemSize, size_t count, ThreadedStream* t);
int ThreadedStreamIdle(ThreadedStream* t);

// Seek target for the three origins; other origins count from the start.
// A sum past the 64-bit range stops at its end (INT64_MIN is before the
// start, INT64_MAX far past the end).
inline int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, int origin) {
    const int64_t base = origin == kSeekCur ? position : origin == kSeekEnd ? size : 0;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) return offset < 0 ? INT64_MIN : INT64_MAX;
    return target;
}

// Whole elements of elemSize that fit in left bytes when count of them were
// asked for; elemSize must not be 0. Guards the product against overflow.
inline size_t ElementsThatFit(size_t elemSize, size_t count, uint64_t left) {
    size_t bytes;
    if (!__builtin_mul_overflow(elemSize, count, &bytes) && bytes <= left) return count;
    return static_cast<size_t>(left / elemSize);
}

// The open-file table entry of an archive-aware handle, or null.
inline OpenFile* OpenFileOf(FileHandle file) {
    if ((file & kOpenFileTag) != kOpenFileTag) return nullptr;
    const uint32_t index = file & ~kOpenFileTag;
    if (index >= static_cast<uint32_t>(kMaxOpenFiles)) return nullptr;
    return g_file.openFiles[index];
}
