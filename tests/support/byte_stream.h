// A stream over bytes in memory, for tests, fuzzers and tools while the file
// layer's memory streams are not there to use: same six operations, same
// ReaderStream shape.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "file/file.h"

// Reads a caller's bytes through a table of callbacks, each casting the opaque handle back to the
// cursor when it needs one. Seeks and reads move the same position, which they keep between 0 and
// size. The bytes are borrowed, so they must outlive the cursor.
struct ByteStream {
    const unsigned char* data;
    int64_t size;
    int64_t position;
    int endFlag;
};

inline const StreamTable* ByteStreamTable() {
    static const StreamTable table = {
        [](StreamHandle h) -> int64_t { return reinterpret_cast<ByteStream*>(h)->position; },
        [](StreamHandle h, int64_t offset, int origin) -> int {
            auto* s = reinterpret_cast<ByteStream*>(h);
            const int64_t base = origin == kSeekCur   ? s->position
                                 : origin == kSeekEnd ? s->size
                                                      : 0;
            const int64_t to = base + offset;
            // Landing exactly on size is allowed; a refused seek leaves position and endFlag as
            // they were.
            if (to < 0 || to > s->size) return -1;
            s->position = to;
            s->endFlag = 0;
            return 0;
        },
        [](void* buffer, size_t elemSize, size_t count, StreamHandle h) -> size_t {
            auto* s = reinterpret_cast<ByteStream*>(h);
            if (elemSize == 0) return 0;
            const int64_t left = s->size - s->position;
            // Whole elements only: with 6 bytes left, 3 elements of 4 give min(6, 12) / 4 = 1, so
            // position moves by 4 and 2 bytes stay unread.
            const size_t n =
                static_cast<size_t>(std::min<int64_t>(left, elemSize * count)) / elemSize;
            memcpy(buffer, s->data + s->position, n * elemSize);
            s->position += static_cast<int64_t>(n * elemSize);
            if (n < count) s->endFlag = 1;
            return n;
        },
        [](StreamHandle h) -> int {
            auto* s = reinterpret_cast<ByteStream*>(h);
            return s->position >= s->size ? 1 : 0;
        },
        [](StreamHandle) -> int { return 1; },
        [](StreamHandle) -> int { return 0; },
    };
    return &table;
}

// A ReaderStream over s (which must outlive it).
inline ReaderStream ByteReader(ByteStream* s) {
    // The table is copied but the handle is s itself, so readers over one s share its position.
    return ReaderStream{*ByteStreamTable(), reinterpret_cast<StreamHandle>(s)};
}
// A temporary string would leave data dangling, as would a later change that reallocates it.
inline ByteStream ByteStreamOver(const std::string& bytes) {
    return ByteStream{reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int64_t>(bytes.size()), 0, 0};
}
