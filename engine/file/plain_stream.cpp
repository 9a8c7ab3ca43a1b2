// Plain file streams: one OS file read from a position the stream keeps itself.
// The threaded kind shares the record's first fields and is dispatched to
// file_thread.cpp.
#include <cstring>

#include "core/memory.h"
#include "file/file_local.h"

namespace {

ThreadedStream* Threaded(PlainStream* s) {
    return reinterpret_cast<ThreadedStream*>(s);
}

// Puts the OS file pointer at pos unless it already stands there.
bool MoveOsPointer(PlainStream* s, int64_t pos) {
    if (s->osPosition == pos) return true;
    if (SysFileSeek(s->fd, pos) != 0) {
        s->osPosition = -1;
        return false;
    }
    s->osPosition = pos;
    return true;
}

// Reads n bytes at the stream position into dst, through the read buffer for
// small pieces and straight into dst for large ones. Bytes read, or -1 when the
// first OS read failed.
int64_t ReadBytes(PlainStream* s, unsigned char* dst, size_t n) {
    int64_t pos = s->position;
    size_t done = 0;
    if (s->bufferFill > 0 && pos >= s->bufferStart && pos < s->bufferStart + s->bufferFill) {
        const int64_t avail = s->bufferStart + s->bufferFill - pos;
        const size_t take = static_cast<int64_t>(n) < avail ? n : static_cast<size_t>(avail);
        memcpy(dst, s->buffer + (pos - s->bufferStart), take);
        done += take;
        pos += static_cast<int64_t>(take);
    }
    if (done == n) return static_cast<int64_t>(done);

    const size_t rest = n - done;
    if (!s->buffer && static_cast<int64_t>(rest) < kPlainBufferSize)
        s->buffer =
            static_cast<unsigned char*>(EngineAlloc(kPlainBufferSize, "QvUseCLib", __LINE__));
    if (!MoveOsPointer(s, pos)) return done ? static_cast<int64_t>(done) : -1;

    if (static_cast<int64_t>(rest) >= kPlainBufferSize || !s->buffer) {
        const int64_t r = SysFileRead(s->fd, dst + done, rest);
        if (r < 0) {
            s->osPosition = -1;
            return done ? static_cast<int64_t>(done) : -1;
        }
        s->osPosition += r;
        return static_cast<int64_t>(done) + r;
    }

    const int64_t r = SysFileRead(s->fd, s->buffer, kPlainBufferSize);
    if (r < 0) {
        s->osPosition = -1;
        s->bufferFill = 0;
        return done ? static_cast<int64_t>(done) : -1;
    }
    s->osPosition += r;
    s->bufferStart = pos;
    s->bufferFill = r;
    const size_t take = static_cast<int64_t>(rest) < r ? rest : static_cast<size_t>(r);
    memcpy(dst + done, s->buffer, take);
    return static_cast<int64_t>(done + take);
}

}  // namespace

PlainStream* PlainStreamOpen(const char* path, int useThread) {
    if (!path) return nullptr;
    if (useThread) return ThreadedStreamOpen(path);
    PlainStream* s =
        static_cast<PlainStream*>(EngineAllocZero(sizeof(PlainStream), "QvUseCLib", __LINE__));
    if (!s) return nullptr;
    s->fd = SysFileOpenRead(path);
    if (s->fd < 0) {
        EngineFree(s);
        return nullptr;
    }
    s->size = SysFileSize(s->fd);
    if (s->size < 0) {
        SysFileClose(s->fd);
        EngineFree(s);
        return nullptr;
    }
    return s;
}

int PlainStreamClose(PlainStream* s) {
    if (!s) return -1;
    if (s->useThread) return ThreadedStreamClose(Threaded(s));
    const int result = SysFileClose(s->fd);
    EngineFree(s->buffer);
    EngineFree(s);
    return result;
}

int64_t PlainStreamTell(PlainStream* s) {
    return s ? s->position : -1;
}

int PlainStreamSeek(PlainStream* s, int64_t offset, int origin) {
    if (!s) return -1;
    const int64_t target = SeekTarget(s->position, s->size, offset, origin);
    if (s->useThread) return ThreadedStreamSeek(Threaded(s), target);
    // The OS refuses a position before the start; anything else it accepts, so
    // the pointer itself is moved by the next read that needs it.
    if (target < 0) return -1;
    s->position = target;
    s->endFlag = 0;
    return 0;
}

size_t PlainStreamRead(void* buffer, size_t elemSize, size_t count, PlainStream* s) {
    if (!s || !buffer) return 0;
    if (s->useThread) return ThreadedStreamRead(buffer, elemSize, count, Threaded(s));
    if (elemSize == 0) return 0;
    if (s->position >= s->size) {
        s->endFlag = 1;
        return 0;
    }
    count = ElementsThatFit(elemSize, count, static_cast<uint64_t>(s->size - s->position));
    if (count == 0) {
        s->endFlag = 1;
        return 0;
    }
    const int64_t got = ReadBytes(s, static_cast<unsigned char*>(buffer), count * elemSize);
    if (got < 0) return 0;
    // The position follows the bytes that really arrived (a file cut short
    // since it was opened delivers fewer), so it stays where the data is.
    s->position += got;
    return static_cast<size_t>(got) / elemSize;
}

int PlainStreamEof(PlainStream* s) {
    if (!s) return -1;
    return s->endFlag ? -1 : 0;
}

int PlainStreamIdle(PlainStream* s) {
    if (!s) return -1;
    return s->useThread ? ThreadedStreamIdle(Threaded(s)) : 1;
}
