// The TGA reader: colour-mapped and true-colour images, raw or RLE, any
// origin corner; 16-, 24- and 32-bit pixels or colour-map entries.
#include <cstring>

#include "graphics/graphics_local.h"

namespace {

// Sides of this many pixels or more are refused.
constexpr int64_t kTgaMaxSide = 4096;
constexpr int kFooterSize = 26;

// Decodes RLE packets until count units of unit bytes are written to dst.
// Mapped images write index bytes (unit 1). -1 when the data runs out first.
int DecodeTgaRle(const uint8_t* src, int64_t n, int unit, uint8_t* dst, int64_t count) {
    int64_t i = 0, written = 0;
    while (written < count) {
        if (i >= n) return -1;
        const unsigned h = src[i++];
        int64_t run = (h & 0x7F) + 1;
        if (run > count - written) run = count - written;  // the last packet is cut at the end
        if (h & 0x80) {
            if (n - i < unit) return -1;
            for (int64_t k = 0; k < run; ++k) memcpy(dst + (written + k) * unit, src + i, unit);
            i += unit;
        } else {
            if (n - i < run * unit) return -1;
            memcpy(dst + written * unit, src + i, static_cast<size_t>(run * unit));
            i += run * unit;
        }
        written += run;
    }
    return 0;
}

}  // namespace

int ReadTgaImage(ReaderStream* s, GraphImage* image) {
    const int64_t length = StreamLength(s);
    if (length < 18) return -1;
    bool footer = false;
    if (length >= 18 + kFooterSize && StreamSeek(s, length - kFooterSize, kSeekSet) == 0) {
        uint8_t f[kFooterSize];
        footer = StreamReadExact(s, f, kFooterSize) == 0 &&
                 memcmp(f + 8, "TRUEVISION-XFILE", 16) == 0 && LoadU32(f) == 0;
    }
    uint8_t h[18];
    if (StreamSeek(s, 0, kSeekSet) != 0 || StreamReadExact(s, h, 18) != 0) return -1;
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int64_t mapFirst = LoadU16(h + 3), mapLength = LoadU16(h + 5);
    const int mapBits = h[7];
    const int64_t width = LoadU16(h + 12), height = LoadU16(h + 14);
    const int depth = h[16], descriptor = h[17];

    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    const bool mapped = type == 1 || type == 9;
    const bool rle = type == 9 || type == 10;
    const int bits = mapped ? mapBits : depth;
    if (LoadU16(h + 8) != 0 || LoadU16(h + 10) != 0) return -1;
    if (width < 1 || height < 1 || width >= kTgaMaxSide || height >= kTgaMaxSide) return -1;
    if (bits != 16 && bits != 24 && bits != 32) return -1;
    // Colour-mapped pixels are byte indices into a map of at most 256 entries.
    if (mapped && (depth != 8 || mapFirst + mapLength > 256)) return -1;

    const int b = bits / 8;
    const int64_t pitch = b * width;
    const int64_t count = width * height;
    int64_t pos = 18 + idLength;
    uint8_t map[256 * 4] = {};
    if (mapped) {
        if (StreamSeek(s, pos, kSeekSet) != 0 ||
            StreamReadExact(s, map + mapFirst * b, mapLength * b) != 0)
            return -1;
        pos += mapLength * b;
    } else if (mapType == 1) {
        // A true-colour file may still carry a colour map; the pixels follow it.
        pos += mapLength * ((mapBits + 7) / 8);
    }
    const int64_t dataEnd = length - (footer ? kFooterSize : 0);
    const int64_t available = dataEnd - pos;
    const int unit = mapped ? 1 : b;
    if (available <= 0 || (!rle && count * unit > available)) return -1;
    if (StreamSeek(s, pos, kSeekSet) != 0) return -1;

    uint8_t* pixels = ImageAlloc(pitch * height, false, __LINE__);
    if (!pixels) return -1;
    // Raw true-colour data is read in place; everything else goes through
    // a work buffer (indices, or the packets).
    uint8_t* work = nullptr;
    int failed = 0;
    if (!rle && !mapped) {
        failed = StreamReadExact(s, pixels, pitch * height);
    } else {
        const int64_t workSize = rle ? available : count;
        uint8_t* indices = nullptr;
        work = ImageAlloc(workSize, false, __LINE__);
        failed = !work || StreamReadExact(s, work, workSize) != 0;
        if (!failed && rle && mapped) {
            indices = ImageAlloc(count, false, __LINE__);
            failed = !indices || DecodeTgaRle(work, workSize, 1, indices, count) != 0;
        } else if (!failed && rle) {
            failed = DecodeTgaRle(work, workSize, b, pixels, count) != 0;
        } else {
            indices = work;
            work = nullptr;
        }
        if (!failed && mapped)
            for (int64_t k = 0; k < count; ++k) memcpy(pixels + k * b, map + indices[k] * b, b);
        if (indices) EngineFree(indices);
    }
    if (work) EngineFree(work);
    if (failed) {
        EngineFree(pixels);
        return -1;
    }

    const bool rightToLeft = descriptor & 0x10;
    const bool topFirst = descriptor & 0x20;
    if (rightToLeft || !topFirst) {
        uint8_t* turned = ImageAlloc(pitch * height, false, __LINE__);
        if (!turned) {
            EngineFree(pixels);
            return -1;
        }
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* in = pixels + (topFirst ? r : height - 1 - r) * pitch;
            uint8_t* out = turned + r * pitch;
            if (!rightToLeft) {
                memcpy(out, in, static_cast<size_t>(pitch));
                continue;
            }
            for (int64_t x = 0; x < width; ++x) memcpy(out + x * b, in + (width - 1 - x) * b, b);
        }
        EngineFree(pixels);
        pixels = turned;
    }

    if (bits == 16)
        MakeColorFormat(&image->format, 16, 0x7C00, 0x3E0, 0x1F, 0);  // top bit unused, not alpha
    else if (bits == 24)
        SetRgb24Format(&image->format);
    else
        SetArgb32Format(&image->format);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels;
    return 0;
}
