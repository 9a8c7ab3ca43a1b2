// Every image reader on arbitrary bytes: first the whole reader table, then
// each reader alone (so that data an earlier reader would claim still
// reaches the later ones). A decoded image must be readable in full and
// every reader must leave the tracker's block count where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "graphics/image_read.h"

namespace {

struct FuzzStream {
    const uint8_t* data;
    int64_t size, pos;
};

FuzzStream* Of(StreamHandle h) {
    return reinterpret_cast<FuzzStream*>(h);
}

const StreamTable kFuzzStreamTable = {
    [](StreamHandle h) -> int64_t { return Of(h)->pos; },
    [](StreamHandle h, int64_t offset, int origin) -> int {
        FuzzStream* m = Of(h);
        const int64_t base = origin == kSeekSet ? 0 : origin == kSeekCur ? m->pos : m->size;
        if (base + offset < 0 || base + offset > m->size) return -1;
        m->pos = base + offset;
        return 0;
    },
    [](void* buffer, size_t elemSize, size_t count, StreamHandle h) -> size_t {
        FuzzStream* m = Of(h);
        if (elemSize == 0) return 0;
        const size_t left = static_cast<size_t>(m->size - m->pos);
        const size_t n = count < left / elemSize ? count : left / elemSize;
        if (n) memcpy(buffer, m->data + m->pos, n * elemSize);
        m->pos += static_cast<int64_t>(n * elemSize);
        return n;
    },
    [](StreamHandle h) -> int { return Of(h)->pos >= Of(h)->size; },
    [](StreamHandle) -> int { return 1; },
    [](StreamHandle) -> int { return 0; },
};

void Check(int result, GraphImage* image, int count) {
    if (result != 0) {
        if (image->pixels || g_mem.count != count) abort();
        return;
    }
    if (image->width < 1 || image->height < 1 || !image->pixels ||
        image->pitch < image->width * image->format.bytesPerPixel ||
        MemHeaderOf(image->pixels)->f.size < static_cast<int64_t>(image->pitch) * image->height)
        abort();
    // The last pixel of every row must lie inside the buffer (ASan checks
    // the loads); a full pass per pixel would make big images crawl.
    uint8_t rgba[4];
    for (int y = 0; y < image->height; ++y) GraphImagePixelRgba(image, image->width - 1, y, rgba);
    GraphImagePixelRgba(image, 0, 0, rgba);
    FreeGraphImage(image);
    if (g_mem.count != count) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStream m{data, static_cast<int64_t>(size), 0};
    ReaderStream s{kFuzzStreamTable, reinterpret_cast<StreamHandle>(&m)};
    const int count = g_mem.count;
    GraphImage image{};
    Check(DecodeImage(&s, &image), &image, count);
    for (const ImageReader* r = ImageReaderTable; *r; ++r) {
        memset(&image, 0, sizeof image);
        m.pos = 0;
        Check((*r)(&s, &image), &image, count);
    }
    return 0;
}
