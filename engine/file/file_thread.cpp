// Threaded file streams: a worker thread per stream owns the file, reads ahead
// into a 128 KB cache while the stream is idle and carries out the caller's
// requests one at a time; and the engine's temporary files.
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/memory.h"
#include "file/file_local.h"

namespace {

// Bytes of the cache in front of the data still held: consumed bytes are
// skipped by this offset and squeezed out only before the next read-ahead, so
// small reads from the cache cost no memory move each.
struct WorkerCache {
    uint32_t head = 0;
};

void ReadAhead(ThreadedStream* t, WorkerCache* wc, bool* atEnd) {
    if (wc->head > 0) {
        memmove(t->cache, t->cache + wc->head, t->cacheFill);
        wc->head = 0;
    }
    const int64_t from = t->cacheStart + t->cacheFill;
    if (SysFileSeek(t->workerFile, from) != 0) {
        *atEnd = true;
        return;
    }
    t->readAheads.fetch_add(1, std::memory_order_relaxed);
    const int64_t r =
        SysFileRead(t->workerFile, t->cache + t->cacheFill, kFileCacheSize - t->cacheFill);
    if (r <= 0) {
        *atEnd = true;  // nothing more to fetch until a request moves the cache
        return;
    }
    t->cacheFill += static_cast<uint32_t>(r);
}

void ServeRead(ThreadedStream* t, WorkerCache* wc) {
    unsigned char* dst = t->readBuffer;
    int64_t pos = t->readPosition;
    int64_t want = t->readSize;
    int64_t got = 0;
    if (pos == t->cacheStart && t->cacheFill > 0) {
        const uint32_t take = want < t->cacheFill ? static_cast<uint32_t>(want) : t->cacheFill;
        memcpy(dst, t->cache + wc->head, take);
        dst += take;
        pos += take;
        want -= take;
        got += take;
        t->cacheStart += take;
        t->cacheFill -= take;
        wc->head = t->cacheFill ? wc->head + take : 0;
    }
    if (want > 0) {
        int64_t r = -1;
        if (SysFileSeek(t->workerFile, pos) == 0)
            r = SysFileRead(t->workerFile, dst, static_cast<size_t>(want));
        t->directReads.fetch_add(1, std::memory_order_relaxed);
        if (r < 0) r = 0;
        got += r;
        // The cache starts again right behind what was read.
        t->cacheStart = pos + r;
        t->cacheFill = 0;
        wc->head = 0;
    }
    t->readSize = got;
}

void Worker(void* arg) {
    ThreadedStream* t = static_cast<ThreadedStream*>(arg);
    WorkerCache wc;
    bool atEnd = false;
    for (;;) {
        if (!SysEventWait(&t->requestEvent, 100)) {
            if (t->workerFile >= 0 && !atEnd && t->cacheFill < kFileCacheSize)
                ReadAhead(t, &wc, &atEnd);
            continue;
        }
        SysEventReset(&t->requestEvent);
        SysEventReset(&t->doneEvent);
        if (t->holdRequests) SysEventWait(t->holdRequests, -1);
        switch (t->request) {
            case kRequestOpen:
                t->workerFile = SysFileOpenExclusive(t->path);
                if (t->workerFile < 0) {
                    t->openFailed = 1;
                    t->workerEnded = 1;
                    SysEventSet(&t->doneEvent);
                    return;
                }
                t->cacheStart = 0;
                t->cacheFill = 0;
                wc.head = 0;
                atEnd = false;
                break;
            case kRequestCloseFile:
                SysFileClose(t->workerFile);
                t->workerFile = -1;
                break;
            case kRequestRead:
                ServeRead(t, &wc);
                atEnd = false;
                break;
            case kRequestSeek:
                SysFileSeek(t->workerFile, t->seekTarget);
                t->cacheStart = t->seekTarget;
                t->cacheFill = 0;
                wc.head = 0;
                atEnd = false;
                break;
            case kRequestEnd:
                if (t->workerFile >= 0) SysFileClose(t->workerFile);
                t->workerFile = -1;
                t->workerEnded = 1;
                SysEventSet(&t->doneEvent);
                return;
            default:
                break;
        }
        SysEventSet(&t->doneEvent);
    }
}

// Starts a request once the previous one is finished; the request fields
// must be written after WaitIdle and before this.
void StartRequest(ThreadedStream* t, int request) {
    t->request = request;
    SysEventReset(&t->doneEvent);
    SysEventSet(&t->requestEvent);
}

void WaitIdle(ThreadedStream* t) {
    SysEventWait(&t->doneEvent, -1);
}

}  // namespace

PlainStream* ThreadedStreamOpen(const char* path) {
    const size_t len = strlen(path);
    if (len >= kThreadPathSize) return nullptr;
    // The size is learnt through a shared open; the worker's own open is the
    // exclusive one.
    const int probe = SysFileOpenRead(path);
    if (probe < 0) return nullptr;
    const int64_t size = SysFileSize(probe);
    SysFileClose(probe);
    if (size < 0) return nullptr;

    void* mem = EngineAlloc(sizeof(ThreadedStream), "QvUseCLib", __LINE__);
    if (!mem) return nullptr;
    ThreadedStream* t = new (mem) ThreadedStream{};
    t->base.fd = -1;
    t->base.useThread = 1;
    t->base.size = size;
    t->workerFile = -1;
    memcpy(t->path, path, len + 1);
    SysEventSet(&t->doneEvent);
    t->thread = SysThreadCreate(Worker, t);
    if (!t->thread) {
        EngineFree(t);
        LogAdd("ファイルアクセス専用スレッドの作成に失敗しました\n");
        return nullptr;
    }
    StartRequest(t, kRequestOpen);
    WaitIdle(t);
    if (t->openFailed) {
        SysThreadJoin(t->thread);
        EngineFree(t);
        LogAdd("ファイルのオープンに失敗しました\n");
        return nullptr;
    }
    t->base.endFlag = 0;
    t->base.position = 0;
    return &t->base;
}

int ThreadedStreamClose(ThreadedStream* t) {
    WaitIdle(t);
    StartRequest(t, kRequestEnd);
    WaitIdle(t);
    SysThreadJoin(t->thread);
    EngineFree(t);
    return 0;
}

int ThreadedStreamSeek(ThreadedStream* t, int64_t target) {
    if (target < 0) return -1;
    WaitIdle(t);
    t->seekTarget = target;
    StartRequest(t, kRequestSeek);
    // No wait: the worker moves its file pointer while the caller goes on; the
    // next request waits for it.
    t->base.position = target;
    t->base.endFlag = 0;
    return 0;
}

size_t ThreadedStreamRead(void* buffer, size_t elemSize, size_t count, ThreadedStream* t) {
    PlainStream* s = &t->base;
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
    WaitIdle(t);
    t->readBuffer = static_cast<unsigned char*>(buffer);
    t->readPosition = s->position;
    t->readSize = static_cast<int64_t>(count * elemSize);
    StartRequest(t, kRequestRead);
    WaitIdle(t);
    // What the worker really got, not what was asked: a file cut short since
    // the open must not report bytes that never arrived.
    const int64_t got = t->readSize;
    s->position += got;
    return static_cast<size_t>(got) / elemSize;
}

int ThreadedStreamIdle(ThreadedStream* t) {
    return SysEventIsSet(&t->doneEvent) ? 1 : 0;
}

int MakeTempFile(char* nameBuf, size_t nameSize) {
    return SysMakeTempFile(nameBuf, nameSize);
}
