/*
 * Keeps 8- and 24-bit bitmaps in plain heap memory, converts foreign pixel layouts into them and
 * writes 24-bit BMP files. Creation, source reading and file writing all take their row size from
 * BmpRowBytes and treat its -1 as a refusal. BmpCreateSection allocates a record and a pixel block
 * that the record owns, BmpSetBits fills that block row by row through Load and Channel, and
 * BmpDelete frees both. BmpWriteFile uses no such record and works straight from the caller's
 * pixels. g_bmp only carries the test countdown into later creations.
 */
#include "platform/bitmap.h"

#include "platform/system.h"

#include <cstdlib>
#include <cstring>

struct PlatBitmap {
    BmpInfoHeader header;     // as created
    uint8_t palette[256][4];  // blue, green, red, 0
    int width, height;        // height positive
    int pitch;                // bytes of one row
    uint8_t* rows;            // height rows, top row first
};

namespace {

struct BitmapLayerState {
    int failSections;  // test hook: creations left to refuse or to leave without bits
    int failMode;      // 0 refuse, 1 no bits
};
BitmapLayerState g_bmp{};

// No side beyond this; keeps every row and buffer size far inside int.
constexpr int64_t kMaxSide = 32767;

// Puts the lowest byte first whatever the host's byte order or p's alignment, and reads no byte
// beyond the pixel: 34 12 (hex) gives 0x1234.
uint32_t Load(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// One channel of v to 0..255: narrower channels are stretched so that their
// maximum becomes 255; wider ones keep their top bits.
uint8_t Channel(uint32_t v, uint32_t mask) {
    // The search for the lowest set bit below ends only because the mask has one.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    int width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u)) ++width;
    const uint32_t bits = (v & mask) >> shift;
    if (width >= 8) return static_cast<uint8_t>(bits >> (width - 8));
    const uint32_t max = (1u << width) - 1u;
    // Adding max / 2 rounds to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives
    // 255.
    return static_cast<uint8_t>((bits * 255u + max / 2) / max);
}

}  // namespace

int64_t BmpRowBytes(int64_t width, int bitCount) {
    if (width < 1 || width > kMaxSide || bitCount < 1 || bitCount > 32) return -1;
    // Five 24-bit pixels take 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes with one of
    // padding.
    return (width * bitCount + 31) / 32 * 4;
}

PlatBitmap* BmpCreateSection(const BmpInfo* info, void** bits) {
    if (bits) *bits = nullptr;
    if (!info) return nullptr;
    int noBits = 0;
    if (g_bmp.failSections > 0) {
        --g_bmp.failSections;
        if (g_bmp.failMode == 0) return nullptr;
        noBits = 1;
    }
    const BmpInfoHeader& h = info->header;
    // Widened before the sign flips, because the lowest int32_t has no positive counterpart in 32
    // bits.
    const int64_t height = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    if ((h.bitCount != 8 && h.bitCount != 24) || h.compression != kBmpRgb || height < 1 ||
        height > kMaxSide)
        return nullptr;
    const int64_t pitch = BmpRowBytes(h.width, h.bitCount);
    if (pitch < 0) return nullptr;
    auto* b = static_cast<PlatBitmap*>(calloc(1, sizeof(PlatBitmap)));
    if (!b) return nullptr;
    b->rows = static_cast<uint8_t*>(calloc(static_cast<size_t>(pitch * height), 1));
    if (!b->rows) {
        free(b);
        return nullptr;
    }
    b->header = h;
    if (h.bitCount == 8) memcpy(b->palette, info->colors, sizeof b->palette);
    b->width = h.width;
    b->height = static_cast<int>(height);
    b->pitch = static_cast<int>(pitch);
    // With noBits set the rows still exist, and BmpDescribe still reports them; only this pointer
    // is withheld.
    if (bits && !noBits) *bits = b->rows;
    return b;
}

void BmpDelete(PlatBitmap* b) {
    if (!b) return;
    free(b->rows);
    free(b);
}

int BmpDescribe(const PlatBitmap* b, BmpObject* out) {
    if (!b || !out) return -1;
    out->width = b->width;
    out->height = b->height;
    out->bitCount = b->header.bitCount;
    out->pitch = b->pitch;
    // bits and palette point into the bitmap itself, so neither may be used after BmpDelete.
    out->bits = b->rows;
    out->palette = b->palette;
    return 0;
}

int BmpSetBits(PlatBitmap* b, const BmpInfo* srcInfo, const void* src) {
    if (!b || !srcInfo || !src) return -1;
    const BmpInfoHeader& h = srcInfo->header;
    const int bpp = h.bitCount;
    const int64_t srcPitch = BmpRowBytes(h.width, bpp);
    const int64_t srcRows = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    if (srcPitch < 0 || srcRows < 1 || srcRows > kMaxSide) return -1;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return -1;
    uint32_t masks[3];
    if (h.compression == kBmpBitFields) {
        if (bpp != 16 && bpp != 32) return -1;
        memcpy(masks, srcInfo->masks, sizeof masks);
    } else if (h.compression == kBmpRgb) {
        if (bpp == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
    } else {
        return -1;
    }
    // Only indices can go into an 8-bit bitmap unchanged.
    if (b->header.bitCount == 8 && bpp != 8) return -1;
    const bool topDown = h.height < 0;
    const int rows = static_cast<int>(srcRows < b->height ? srcRows : b->height);
    const int cols = h.width < b->width ? h.width : b->width;
    const auto* in = static_cast<const uint8_t*>(src);
    for (int r = 0; r < rows; ++r) {
        // The flip counts from srcRows, not from the clipped rows, so a taller source loses its
        // bottom rows in either order. With 10 bottom-up rows, r = 0 reads stored row 9, the top
        // of the picture.
        const uint8_t* s = in + (topDown ? r : srcRows - 1 - r) * srcPitch;
        uint8_t* d = b->rows + static_cast<ptrdiff_t>(r) * b->pitch;
        if (b->header.bitCount == 8) {
            memcpy(d, s, static_cast<size_t>(cols));
            continue;
        }
        for (int x = 0; x < cols; ++x) {
            uint8_t* o = d + 3 * x;
            if (bpp <= 8) {
                const int64_t bit = static_cast<int64_t>(x) * bpp;
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, which is the low half.
                const unsigned index = (s[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1u);
                memcpy(o, srcInfo->colors[index], 3);
                continue;
            }
            const uint32_t v = Load(s + static_cast<ptrdiff_t>(x) * (bpp / 8), bpp / 8);
            // Masks run red, green, blue while stored pixels run blue, green, red, hence the
            // reversed indices.
            o[0] = Channel(v, masks[2]);
            o[1] = Channel(v, masks[1]);
            o[2] = Channel(v, masks[0]);
        }
    }
    return rows;
}

void BmpTestFailSections(int n, int mode) {
    g_bmp.failSections = n;
    g_bmp.failMode = mode;
}

int BmpWriteFile(const char* path, const uint32_t* xrgb, int width, int height) {
    const int64_t rowBytes = BmpRowBytes(width, 24);
    // The 64 leaves room for the 54-byte header, so the whole file's size stays within a signed
    // 32-bit value.
    if (!path || !xrgb || rowBytes < 0 || height <= 0 || height > 0x7FFFFFFF / rowBytes - 64)
        return -1;
    uint8_t head[54] = {'B', 'M'};
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes * height);
    const uint32_t fileBytes = imageBytes + sizeof head;
    const uint32_t offset = sizeof head;
    memcpy(head + 2, &fileBytes, 4);
    memcpy(head + 10, &offset, 4);
    BmpInfoHeader info = {};
    info.size = sizeof info;
    info.width = width;
    info.height = height;
    info.planes = 1;
    info.bitCount = 24;
    info.compression = kBmpRgb;
    info.sizeImage = imageBytes;
    info.xPelsPerMeter = info.yPelsPerMeter = 2835;  // 72 dots per inch
    memcpy(head + 14, &info, sizeof info);
    const int fd = SysFileCreateWrite(path);
    if (fd < 0) return -1;
    bool ok = SysFileWrite(fd, head, sizeof head) == static_cast<int64_t>(sizeof head);
    uint8_t* row = static_cast<uint8_t*>(calloc(static_cast<size_t>(rowBytes), 1));
    ok = ok && row;
    // BMP rows with a positive height go bottom row first. ok is tested before the body, so a
    // failed allocation never reaches row, and the calloc keeps the padding bytes zero.
    for (int y = height - 1; ok && y >= 0; --y) {
        const uint32_t* src = xrgb + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<uint8_t>(src[x]);
            row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
        ok = SysFileWrite(fd, row, static_cast<size_t>(rowBytes)) == rowBytes;
    }
    free(row);
    // The close stands first so that it runs even after a failed write; its own failure also makes
    // the result -1.
    return SysFileClose(fd) == 0 && ok ? 0 : -1;
}
