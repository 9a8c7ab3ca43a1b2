// Loading a GraphImage from a file or a memory block.
#include "core/log.h"
#include "core/memory.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

int LoadGraphImage(const char* path, const void* mem, int64_t memSize, int memFlag, int dibRequest,
                   GraphImage* image, void** bitmapInfo, void** bits) {
    if (dibRequest && (!bitmapInfo || !bits)) return -1;
    ReaderStream stream;
    const int opened = memFlag ? ReaderStreamOpenMemory(&stream, mem, memSize)
                               : ReaderStreamOpenFile(&stream, path);
    if (opened != 0) return -1;
    GraphImage decoded;
    const int result = DecodeImage(&stream, &decoded);
    ReaderStreamClose(&stream);
    if (result != 0) return -1;
    if (!dibRequest) {
        *image = decoded;
        return 0;
    }
    auto* info = static_cast<BmpInfo*>(EngineAllocZero(sizeof(BmpInfo), "QvGraphics", __LINE__));
    if (!info) {
        FreeGraphImage(&decoded);
        return -1;
    }
    void* out = nullptr;
    const int r = ImageToDIB(&decoded, info, &out, 0, 0);
    if (r < 0) {
        FreeGraphImage(&decoded);
        EngineFree(info);
        return -1;
    }
    // With 0 the bitmap took the decoded buffer over; the caller frees it
    // as the bits.
    if (r == 1) FreeGraphImage(&decoded);
    *bitmapInfo = info;
    *bits = out;
    return 0;
}
