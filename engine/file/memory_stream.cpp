// Memory streams: a block of memory read like a file. The stream never owns
// the data; closing frees only the record.
#include <cstring>

#include "core/memory.h"
#include "file/file_local.h"

namespace {

MemoryStream* Mem(StreamHandle s) {
    return reinterpret_cast<MemoryStream*>(s);
}

int64_t MsTell(StreamHandle s) {
    return s ? Mem(s)->position : -1;
}

int MsSeek(StreamHandle s, int64_t offset, int origin) {
    if (!s) return -1;
    MemoryStream* m = Mem(s);
    int64_t target = SeekTarget(m->position, m->size, offset, origin);
    if (target > m->size) target = m->size;
    if (target < 0) target = 0;
    m->position = target;
    m->endFlag = 0;
    return 0;
}

size_t MsRead(void* buffer, size_t elemSize, size_t count, StreamHandle s) {
    if (!s || !buffer) return 0;
    MemoryStream* m = Mem(s);
    if (m->position >= m->size) {
        m->endFlag = 1;
        return 0;
    }
    // Nothing asked for, nothing copied: the partial copy below is only for a
    // caller whose buffer holds at least one element.
    if (elemSize == 0 || count == 0) return 0;
    const uint64_t left = static_cast<uint64_t>(m->size - m->position);
    const size_t fit = ElementsThatFit(elemSize, count, left);
    if (fit > 0) {
        memcpy(buffer, m->data + m->position, fit * elemSize);
        m->position += static_cast<int64_t>(fit * elemSize);
        m->endFlag = 0;
        return fit;
    }
    // Less than one element left: hand over the tail as one element.
    memcpy(buffer, m->data + m->position, static_cast<size_t>(left));
    m->position = m->size;
    m->endFlag = 0;
    return 1;
}

int MsEof(StreamHandle s) {
    return s ? Mem(s)->endFlag : -1;
}

int MsIdle(StreamHandle) {
    return 1;
}

int MsClose(StreamHandle s) {
    if (!s) return -1;
    EngineFree(Mem(s));
    return 0;
}

constexpr StreamTable kMemoryStream = {MsTell, MsSeek, MsRead, MsEof, MsIdle, MsClose};

}  // namespace

const StreamTable* MemoryStreamTable() {
    return &kMemoryStream;
}

MemoryStream* MemoryStreamOpen(const void* data, int64_t size) {
    if (size < 0 || (!data && size > 0)) return nullptr;
    MemoryStream* m =
        static_cast<MemoryStream*>(EngineAlloc(sizeof(MemoryStream), "QvUseCLib", __LINE__));
    if (!m) return nullptr;
    m->data = static_cast<const unsigned char*>(data);
    m->size = size;
    m->position = 0;
    m->endFlag = 0;
    return m;
}
