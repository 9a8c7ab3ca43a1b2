// The engine's own raw format: "BGRA", a layout word, width, height and
// uncompressed 8- or 16-bit-per-channel pixels, top row first.
#include <cstring>

#include "graphics/graphics_local.h"

int ReadBgraImage(ReaderStream* s, GraphImage* image) {
    uint8_t h[16];
    if (StreamReadExact(s, h, 16) != 0 || memcmp(h, "BGRA", 4) != 0) return -1;
    const uint32_t layout = LoadU32(h + 4);
    if (layout != 0x08080808u && layout != 0x10101010u) return -1;
    const int64_t width = LoadU32(h + 8), height = LoadU32(h + 12);
    if (!ImageSidesValid(width, height)) return -1;

    const int64_t pitch = width * 4;
    // A file too short for its pixels is refused before anything is allocated.
    const int64_t length = StreamLength(s);
    const int64_t sourceBytes = pitch * height * (layout == 0x08080808u ? 1 : 2);
    if (length < 0 || sourceBytes > length - 16) return -1;
    uint8_t* pixels = ImageAlloc(pitch * height, false, __LINE__);
    if (!pixels) return -1;
    if (layout == 0x08080808u) {
        if (StreamReadExact(s, pixels, pitch * height) != 0) {
            EngineFree(pixels);
            return -1;
        }
    } else {
        // 16 bits per channel: each channel keeps its high byte.
        uint8_t* row = ImageAlloc(width * 8, false, __LINE__);
        if (!row) {
            EngineFree(pixels);
            return -1;
        }
        for (int64_t y = 0; y < height; ++y) {
            if (StreamReadExact(s, row, width * 8) != 0) {
                EngineFree(row);
                EngineFree(pixels);
                return -1;
            }
            uint8_t* out = pixels + y * pitch;
            for (int64_t x = 0; x < width * 4; ++x) out[x] = row[2 * x + 1];
        }
        EngineFree(row);
    }
    SetArgb32Format(&image->format);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels;
    return 0;
}
