// The ring buffers of framed connections.
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"

namespace {

// A position equal to the capacity becomes 0, so the two-part copies below start inside the block.
void Normalise(RingBuffer* r) {
    if (r->readPos >= r->capacity) r->readPos = 0;
    if (r->writePos >= r->capacity) r->writePos = 0;
}

}  // namespace

int RingReserve(RingBuffer* r, int n) {
    Normalise(r);
    if (n < 0) return -1;
    if (static_cast<int64_t>(r->length) + n <= r->capacity) return 0;
    // The 1000 spare bytes let later small appends go without a new block: 10 stored and n = 50
    // give a capacity of 1060.
    const int64_t want = static_cast<int64_t>(r->length) + n + 1000;
    unsigned char* block = want <= INT_MAX ? static_cast<unsigned char*>(EngineAlloc(
                                                 static_cast<size_t>(want), "QvNetwork", __LINE__))
                                           : nullptr;
    if (!block) {
        // The stored bytes stay where they are: only the new data is refused.
        return LogAddFormat(
            "リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)",
            static_cast<long long>(want));
    }
    if (r->length > 0) {
        const int first =
            r->capacity - r->readPos < r->length ? r->capacity - r->readPos : r->length;
        // Unwraps the bytes into arrival order: with capacity 100, readPos 90 and length 30, 10
        // come from the end, then 20 from the start.
        memcpy(block, r->data + r->readPos, static_cast<size_t>(first));
        memcpy(block + first, r->data, static_cast<size_t>(r->length - first));
    }
    EngineFree(r->data);
    r->data = block;
    r->capacity = static_cast<int>(want);
    r->readPos = 0;
    r->writePos = r->length;
    return 0;
}

int RingPut(RingBuffer* r, const void* data, int n) {
    if (RingReserve(r, n) != 0)
        return LogAddFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)",
                            n);
    // A ring never filled has capacity 0, which the modulo below must not divide by.
    if (n == 0) return 0;
    Normalise(r);
    const auto* src = static_cast<const unsigned char*>(data);
    // What does not fit before the end of the block continues at its start; the reserve above
    // ensures this cannot reach unread bytes.
    const int first = r->capacity - r->writePos < n ? r->capacity - r->writePos : n;
    memcpy(r->data + r->writePos, src, static_cast<size_t>(first));
    memcpy(r->data, src + first, static_cast<size_t>(n - first));
    r->writePos = (r->writePos + n) % r->capacity;
    r->length += n;
    return 0;
}

int RingTake(RingBuffer* r, void* buffer, int n, int peek) {
    Normalise(r);
    // All or nothing: a short ring gives no partial data and keeps its bytes.
    if (n < 0 || r->length < n) return -1;
    if (n == 0) return 0;
    auto* dst = static_cast<unsigned char*>(buffer);
    const int first = r->capacity - r->readPos < n ? r->capacity - r->readPos : n;
    memcpy(dst, r->data + r->readPos, static_cast<size_t>(first));
    memcpy(dst + first, r->data, static_cast<size_t>(n - first));
    if (!peek) {
        r->readPos = (r->readPos + n) % r->capacity;
        r->length -= n;
    }
    return 0;
}

// Zeroing the fields leaves an empty ring that the next RingPut can allocate again.
void RingFree(RingBuffer* r) {
    EngineFree(r->data);
    *r = {};
}
