// Loading a GraphImage from a file or a memory block.
#include "core/log.h"
#include "graphics/image_read.h"
#include "graphics/image_read_local.h"

int LoadGraphImage(const char* path, const void* mem, int64_t memSize, int memFlag, int dibRequest,
                   GraphImage* image, void** bitmapInfo, void** bits) {
    (void)bitmapInfo;
    (void)bits;
    ReaderStream stream;
    const int opened = memFlag ? ReaderStreamOpenMemory(&stream, mem, memSize)
                               : ReaderStreamOpenFile(&stream, path);
    if (opened != 0) return -1;
    GraphImage decoded;
    const int result = DecodeImage(&stream, &decoded);
    ReaderStreamClose(&stream);
    if (result != 0) return -1;
    if (dibRequest) {
        // The bitmap form comes from the bitmap converter, which does not
        // exist yet: refuse rather than hand back something else.
        FreeGraphImage(&decoded);
        return LogAdd("LoadGraphImage: DIB output is not available yet\n");
    }
    *image = decoded;
    return 0;
}
