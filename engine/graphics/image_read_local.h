// Internals shared by the image readers: bounded stream reads, the size
// limits every header-derived size is checked against, pixel allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "file/file.h"
#include "graphics/image_read.h"
#include "memimg/memimg.h"

// 0 when exactly size bytes were read, else -1.
inline int StreamReadExact(ReaderStream* s, void* buffer, int64_t size) {
    if (size < 0) return -1;
    if (size == 0) return 0;
    const size_t n = s->table.read(buffer, 1, static_cast<size_t>(size), s->handle);
    return n == static_cast<size_t>(size) ? 0 : -1;
}

inline int StreamSeek(ReaderStream* s, int64_t offset, int origin) {
    return s->table.seek(s->handle, offset, origin);
}

// The stream's length with the position left where it was; -1 on failure.
inline int64_t StreamLength(ReaderStream* s) {
    const int64_t here = s->table.tell(s->handle);
    if (here < 0 || s->table.seek(s->handle, 0, kSeekEnd) != 0) return -1;
    const int64_t end = s->table.tell(s->handle);
    if (s->table.seek(s->handle, here, kSeekSet) != 0) return -1;
    return end;
}

// Little-endian loads from a byte buffer.
inline uint32_t LoadU16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadS32(const uint8_t* p) {
    return static_cast<int32_t>(LoadU32(p));
}

// True when width and height are both 1..g_imageLimits.maxSide.
inline bool ImageSidesValid(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= g_imageLimits.maxSide &&
           height <= g_imageLimits.maxSide;
}

// A reader's buffer of size bytes (1..g_imageLimits.maxBytes); null when out of range
// or when the heap is exhausted. zero fills it.
inline uint8_t* ImageAlloc(int64_t size, bool zero, int line) {
    if (size <= 0 || size > g_imageLimits.maxBytes) return nullptr;
    void* p = zero ? EngineAllocZero(static_cast<size_t>(size), "QvGraphics", line)
                   : EngineAlloc(static_cast<size_t>(size), "QvGraphics", line);
    return static_cast<uint8_t*>(p);
}

// The bits of one channel of pixel value v, shifted down to bit 0.
inline uint32_t ChannelBits(uint32_t v, uint32_t mask, int shift, int width) {
    if (width <= 0) return 0;
    const uint32_t bits = (v & mask) >> shift;
    return width >= 32 ? bits : bits & ((1u << width) - 1u);
}

// Scales a channel value of width bits to 0..255: narrower channels are
// stretched so that their maximum becomes 255, wider ones keep their top bits.
inline uint8_t ScaleChannel(uint32_t value, int width) {
    if (width <= 0) return 0;
    if (width >= 8) return static_cast<uint8_t>(value >> (width - 8));
    const uint32_t max = (1u << width) - 1u;
    return static_cast<uint8_t>((value * 255u + max / 2) / max);
}
