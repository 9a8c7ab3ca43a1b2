// The stream interface every image and sound reader reads through: six
// operations over a handle. It lives in the platform layer because the
// third-party decoders' wrappers read through it too; the file layer makes
// the instances (file and memory streams).
#pragma once

#include <cstddef>
#include <cstdint>

// The handle a stream instance works on: a FileHandle for file streams, a
// MemoryStream pointer for memory streams.
using StreamHandle = uintptr_t;

// Seek origins.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCur = 1;
inline constexpr int kSeekEnd = 2;

struct StreamTable {
    int64_t (*tell)(StreamHandle s);
    int (*seek)(StreamHandle s, int64_t offset, int origin);
    size_t (*read)(void* buffer, size_t elemSize, size_t count, StreamHandle s);
    int (*eof)(StreamHandle s);
    int (*idle)(StreamHandle s);
    int (*close)(StreamHandle s);
};

// What a reader holds: its own copy of an instance's table and the handle.
struct ReaderStream {
    StreamTable table;
    StreamHandle handle;
};
