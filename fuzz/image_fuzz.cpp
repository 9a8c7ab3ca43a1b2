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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Big sparse images (an RLE bitmap of a few bytes claiming 32767 x 32767)
    // are valid and take seconds under the sanitizers; the limit logic is the
    // same at a lower byte limit.
    g_imageLimits.maxBytes = int64_t{64} << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReaderStream s;
    if (ReaderStreamOpenMemory(&s, data, static_cast<int64_t>(size)) != 0) return 0;
    const int count = g_mem.count;
    GraphImage image{};
    Check(DecodeImage(&s, &image), &image, count);
    for (const ImageReader* r = ImageReaderTable; *r; ++r) {
        memset(&image, 0, sizeof image);
        if (s.table.seek(s.handle, 0, kSeekSet) != 0) abort();
        Check((*r)(&s, &image), &image, count);
    }
    ReaderStreamClose(&s);
    return 0;
}
