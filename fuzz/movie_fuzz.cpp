// The movie decoder on arbitrary bytes, read through the engine's memory
// stream (the same custom input a movie file takes): open, a run of frames
// at rising times, a seek back and forth, more frames, close. Nothing may
// crash or hang, and the platform's tracked blocks must all come back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "file/file.h"
#include "platform/media.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Track the platform layer's blocks like the engine does.
    MemInstallPlatformAllocator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int blocks = g_mem.count;
    ReaderStream r;
    if (ReaderStreamOpenMemory(&r, data, static_cast<int64_t>(size)) != 0) return 0;
    MediaOpenParams p{};
    p.pixels = size % 2 ? kMediaPixels565 : kMediaPixelsXrgb32;
    // Small pictures only: a huge frame is valid and only slow.
    p.maxSide = 512;
    p.maxBytes = int64_t{1} << 20;
    int error = 0;
    MediaMovie* m = MediaOpen(&r, &p, &error);
    if (!m) {
        ReaderStreamClose(&r);
        if (g_mem.count != blocks) __builtin_trap();
        return 0;
    }
    const MediaInfo* in = MediaGetInfo(m);
    if (in->width < 1 || in->height < 1 || in->width > 512 || in->height > 512) __builtin_trap();
    const int bpp = p.pixels == kMediaPixels565 ? 2 : 4;
    std::vector<uint8_t> frame(size_t(in->width) * in->height * bpp);
    int64_t t = 0;
    for (int i = 0; i < 30; ++i, t += 40000)
        if (MediaFrameAt(m, t, frame.data(), in->width * bpp) < 0) break;
    MediaSeek(m, 1000000);
    MediaFrameAt(m, 1000000, frame.data(), in->width * bpp);
    MediaSeek(m, 0);
    for (int i = 0; i < 5; ++i) MediaFrameAt(m, i * 40000, frame.data(), in->width * bpp);
    MediaClose(m);
    if (g_mem.count != blocks) __builtin_trap();
    return 0;
}
