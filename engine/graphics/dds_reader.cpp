// The DDS reader: the first surface of an uncompressed file, its format
// taken from the Direct3D format code or from the channel masks.
#include <cstring>

#include "graphics/graphics_local.h"

namespace {

struct DdsFormat {
    uint32_t code;  // Direct3D 9 format number in the four-character-code field
    int bitDepth;
    uint32_t red, green, blue, alpha;
};

constexpr DdsFormat DdsFormatTable[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},               // R8G8B8
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},      // A8R8G8B8
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},               // X8R8G8B8
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},                  // R5G6B5
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},                  // X1R5G5B5
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},             // A1R5G5B5
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},                // A4R4G4B4
    {27, 8, 0xE0, 0x1C, 0x3, 0},                       // R3G3B2
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},                 // A8R3G3B2
    {30, 16, 0xF00, 0xF0, 0xF, 0},                     // X4R4G4B4
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},  // A2B10G10R10
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},      // A8B8G8R8
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},               // X8B8G8R8
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},  // A2R10G10B10
};

constexpr uint32_t kDdsPitchValid = 0x8;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfAlphaPixels = 0x1;

}  // namespace

int ReadDdsImage(ReaderStream* s, GraphImage* image) {
    uint8_t magic[4];
    if (StreamReadExact(s, magic, 4) != 0 || memcmp(magic, "DDS", 3) != 0) return -1;
    uint8_t d[124];
    if (StreamReadExact(s, d, 124) != 0) return -1;
    // d holds the file from offset 4 on.
    const uint32_t flags = LoadU32(d + 4);
    const int64_t height = LoadU32(d + 8), width = LoadU32(d + 12);
    const int64_t filePitch = LoadU32(d + 16);
    const uint32_t pfFlags = LoadU32(d + 76);
    const uint32_t code = LoadU32(d + 80);
    const uint32_t bitCount = LoadU32(d + 84);

    ColorFormat format;
    bool found = false;
    if (pfFlags == kPfFourCc) {
        for (const DdsFormat& f : DdsFormatTable) {
            if (f.code != code) continue;
            MakeColorFormat(&format, f.bitDepth, f.red, f.green, f.blue, f.alpha);
            found = true;
            break;
        }
    } else if (pfFlags == (kPfRgb | kPfAlphaPixels) || pfFlags == kPfRgb) {
        // Plain RGB files describe their channels by masks as well.
        if (bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32) {
            const uint32_t alpha = (pfFlags & kPfAlphaPixels) ? LoadU32(d + 100) : 0;
            MakeColorFormat(&format, static_cast<int>(bitCount), LoadU32(d + 88), LoadU32(d + 92),
                            LoadU32(d + 96), alpha);
            found = true;
        }
    }
    if (!found || !ImageSidesValid(width, height)) return -1;

    const int64_t rowBytes = width * format.bytesPerPixel;
    const int64_t pitch = (flags & kDdsPitchValid) ? filePitch : rowBytes;
    // A pitch shorter than a row would let users of the image read past it.
    if (pitch < rowBytes || pitch > g_imageLimits.maxBytes) return -1;
    // A file too short for its surface is refused before anything is allocated.
    const int64_t length = StreamLength(s);
    if (length < 0 || pitch * height > length - 128) return -1;
    uint8_t* pixels = ImageAlloc(pitch * height, false, __LINE__);
    if (!pixels) return -1;
    if (StreamReadExact(s, pixels, pitch * height) != 0) {
        EngineFree(pixels);
        return -1;
    }
    image->format = format;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels;
    return 0;
}
