// The browser build's baseline JPEG decoder (engine/platform/web), which is
// plain C++ and runs here natively: any input decodes or is refused without
// a fault, and a decoded picture has the size and layout it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/web/jpeg_exact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0, height = 0, components = 0;
    bool unsupported = false;
    uint8_t* pixels =
        JpegDecodeExact(data, size, int64_t{1} << 24, &width, &height, &components, &unsupported);
    if (pixels) {
        if (width <= 0 || height <= 0 || (components != 1 && components != 3) ||
            int64_t{width} * height * components > (int64_t{1} << 24))
            abort();
        // Every byte of the picture is written: reading them all is defined.
        unsigned sum = 0;
        for (int64_t i = 0; i < int64_t{width} * height * components; ++i) sum += pixels[i];
        if (sum == 0xFFFFFFFFu) abort();
        free(pixels);
    }
    return 0;
}
