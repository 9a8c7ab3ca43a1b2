// The BMP reader: Windows and OS/2 bitmaps, uncompressed, RLE8/RLE4 and
// bit fields. 4- and 8-bit files stay paletted (RLE and 4-bit expand to one
// index per byte); 24-bit rows are kept as stored; every other layout is
// converted to 24-bit blue-green-red rows.
#include <cstring>

#include "core/log.h"
#include "graphics/image_read_local.h"

namespace {

constexpr int kBiRgb = 0;
constexpr int kBiRle8 = 1;
constexpr int kBiRle4 = 2;
constexpr int kBiBitFields = 3;
constexpr int kBiAlphaBitFields = 6;

// The largest info header we know; longer ones are refused.
constexpr int kMaxInfoHeader = 124;

struct BmpInfo {
    int64_t width;            // pixels per row
    int64_t rows;             // |height|
    bool topDown;             // negative height: rows stored top first
    int bpp;                  // bits per pixel
    int compression;          // kBi*
    uint32_t masks[3];        // red, green, blue for 16- and 32-bit pixels
    uint8_t palette[256][4];  // blue, green, red, 0; unused entries 0
    int64_t dataOffset;       // pixel data from the start of the file
};

bool KnownHeaderSize(uint32_t size) {
    // 12: OS/2 core; 16 and 64: OS/2 2.x; 40, 52, 56, 108, 124: the Windows family.
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
           size == 108 || size == 124;
}

bool ValidDepth(int bpp, int compression) {
    switch (compression) {
        case kBiRgb:
            return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 ||
                   bpp == 32;
        case kBiRle8:
            return bpp == 8;
        case kBiRle4:
            return bpp == 4;
        case kBiBitFields:
        case kBiAlphaBitFields:
            return bpp == 16 || bpp == 32;
        default:
            return false;  // RLE24, Huffman, embedded JPEG/PNG
    }
}

// Reads the file header, info header, masks and colour table; the stream is
// left just behind them. 0 or -1.
int ReadBmpHeaders(ReaderStream* s, int64_t length, BmpInfo* info) {
    uint8_t fh[14];
    if (StreamReadExact(s, fh, 14) != 0 || fh[0] != 'B' || fh[1] != 'M') return -1;
    info->dataOffset = LoadU32(fh + 10);

    uint8_t h[kMaxInfoHeader] = {};
    if (StreamReadExact(s, h, 4) != 0) return -1;
    const uint32_t headerSize = LoadU32(h);
    if (!KnownHeaderSize(headerSize)) return -1;
    if (StreamReadExact(s, h + 4, headerSize - 4) != 0) return -1;

    const bool core = headerSize == 12;
    int64_t height;
    uint32_t colorsUsed = 0;
    if (core) {
        info->width = LoadU16(h + 4);
        height = LoadU16(h + 6);
        info->bpp = static_cast<int>(LoadU16(h + 10));
        info->compression = kBiRgb;
    } else {
        // Fields a short OS/2 header lacks stay 0, as that header defines them.
        info->width = LoadS32(h + 4);
        height = LoadS32(h + 8);
        info->bpp = static_cast<int>(LoadU16(h + 14));
        const uint32_t compression = LoadU32(h + 16);
        if (compression > 0xFFFF) return -1;
        info->compression = static_cast<int>(compression);
        colorsUsed = LoadU32(h + 32);
    }
    if (!ValidDepth(info->bpp, info->compression)) return -1;
    info->topDown = height < 0;
    info->rows = height < 0 ? -height : height;
    if (!ImageSidesValid(info->width, info->rows)) return -1;
    if (info->dataOffset >= length) return -1;

    if (info->compression == kBiBitFields || info->compression == kBiAlphaBitFields) {
        if (headerSize >= 52) {
            // Version 2 and later headers carry the masks themselves.
            for (int i = 0; i < 3; ++i) info->masks[i] = LoadU32(h + 40 + 4 * i);
        } else {
            // A 40-byte header is followed by the masks (and an alpha mask).
            uint8_t m[16];
            const int size = info->compression == kBiAlphaBitFields ? 16 : 12;
            if (StreamReadExact(s, m, size) != 0) return -1;
            for (int i = 0; i < 3; ++i) info->masks[i] = LoadU32(m + 4 * i);
        }
    } else if (info->bpp == 16) {
        info->masks[0] = 0x7C00;
        info->masks[1] = 0x3E0;
        info->masks[2] = 0x1F;
    } else if (info->bpp == 32) {
        info->masks[0] = 0xFF0000;
        info->masks[1] = 0xFF00;
        info->masks[2] = 0xFF;
    }

    if (info->bpp <= 8) {
        // The colour table follows the info header. Only the entries the
        // file declares and actually holds before its pixel data are taken;
        // the rest stay black.
        const int64_t tableStart = 14 + headerSize;
        const int entrySize = core ? 3 : 4;
        int64_t count = int64_t{1} << info->bpp;
        if (colorsUsed > 0 && colorsUsed < count) count = colorsUsed;
        if (info->dataOffset >= tableStart) {
            const int64_t room = (info->dataOffset - tableStart) / entrySize;
            if (room < count) count = room;
        }
        uint8_t table[256 * 4];
        if (StreamReadExact(s, table, count * entrySize) != 0) return -1;
        for (int64_t i = 0; i < count; ++i) {
            memcpy(info->palette[i], table + i * entrySize, 3);
            info->palette[i][3] = 0;
        }
    }
    return 0;
}

// RLE8 (four false) or RLE4 data into one palette index per byte. Runs,
// deltas and absolute runs are clipped to the image and never read past n.
void DecodeRle(const uint8_t* src, int64_t n, bool four, const BmpInfo& info, uint8_t* dst,
               int64_t pitch) {
    const int64_t width = info.width, rows = info.rows;
    const int64_t dir = info.topDown ? 1 : -1;
    int64_t row = info.topDown ? 0 : rows - 1;
    int64_t x = 0;
    int64_t i = 0;
    while (i + 2 <= n) {
        const unsigned count = src[i], value = src[i + 1];
        i += 2;
        if (count > 0) {
            uint8_t* out = dst + row * pitch;
            const int64_t end = x + count < width ? x + count : width;
            if (four) {
                for (int64_t k = 0; x + k < end; ++k)
                    out[x + k] = (k & 1) ? value & 15 : value >> 4;
            } else if (x < end) {
                memset(out + x, static_cast<int>(value), static_cast<size_t>(end - x));
            }
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            row += dir;
            if (row < 0 || row >= rows) break;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (i + 2 > n) break;
            x += src[i];
            row += dir * src[i + 1];
            i += 2;
            if (row < 0 || row >= rows) break;
        } else {  // absolute run of value pixels
            const int64_t bytes = four ? (value + 1) / 2 : value;
            const int64_t have = n - i < bytes ? n - i : bytes;
            uint8_t* out = dst + row * pitch;
            const int64_t pixels = four ? (have * 2 < value ? have * 2 : value) : have;
            for (int64_t k = 0; k < pixels && x + k < width; ++k) {
                const uint8_t b = src[i + (four ? k / 2 : k)];
                out[x + k] = four ? ((k & 1) ? b & 15 : b >> 4) : b;
            }
            x += value;
            i += bytes + (bytes & 1);  // pairs start on even offsets
        }
    }
}

// 1-, 2-, 16- and 32-bit rows (any compression 0 or bit fields) into
// 24-bit blue-green-red rows, top row first.
void ConvertTo24(const uint8_t* src, int64_t srcPitch, const BmpInfo& info, uint8_t* dst,
                 int64_t pitch) {
    ColorFormat f;
    MakeColorFormat(&f, info.bpp, info.masks[0], info.masks[1], info.masks[2], 0);
    const int64_t width = info.width;
    for (int64_t r = 0; r < info.rows; ++r) {
        const uint8_t* in = src + (info.topDown ? r : info.rows - 1 - r) * srcPitch;
        uint8_t* out = dst + r * pitch;
        if (info.bpp <= 2) {
            const int bpp = info.bpp;
            const unsigned mask = (1u << bpp) - 1u;
            for (int64_t x = 0; x < width; ++x) {
                const int64_t bit = x * bpp;
                const unsigned index = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & mask;
                memcpy(out + 3 * x, info.palette[index], 3);
            }
            continue;
        }
        const int step = info.bpp / 8;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = in + x * step;
            const uint32_t v = step == 2 ? LoadU16(p) : LoadU32(p);
            out[3 * x + 0] =
                ScaleChannel(ChannelBits(v, f.blueMask, f.blueShift, f.blueWidth), f.blueWidth);
            out[3 * x + 1] =
                ScaleChannel(ChannelBits(v, f.greenMask, f.greenShift, f.greenWidth), f.greenWidth);
            out[3 * x + 2] =
                ScaleChannel(ChannelBits(v, f.redMask, f.redShift, f.redWidth), f.redWidth);
        }
    }
}

}  // namespace

int ReadBmpImage(ReaderStream* s, GraphImage* image) {
    const int64_t length = StreamLength(s);
    if (length < 0) return -1;
    BmpInfo info{};
    if (ReadBmpHeaders(s, length, &info) != 0) return -1;

    const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
    const int64_t srcPitch = (info.bpp * info.width + 31) / 32 * 4;
    // Uncompressed data must be complete; RLE data is whatever follows.
    const int64_t srcSize = rle ? length - info.dataOffset : srcPitch * info.rows;
    if (srcSize > length - info.dataOffset || srcSize > g_imageLimits.maxBytes) return -1;
    if (StreamSeek(s, info.dataOffset, kSeekSet) != 0) return -1;

    const bool paletted = info.bpp == 4 || info.bpp == 8;
    const bool keepRows = info.compression == kBiRgb && (info.bpp == 8 || info.bpp == 24);
    int64_t pitch;
    if (paletted && !keepRows)
        pitch = (info.width + 3) & ~int64_t{3};  // one index per byte
    else if (keepRows)
        pitch = srcPitch;
    else
        pitch = (info.width * 3 + 3) & ~int64_t{3};

    uint8_t* pixels;
    if (keepRows) {
        // Rows kept as stored are read straight into place: all at once when
        // they are top row first, one by one from the bottom otherwise.
        pixels = ImageAlloc(srcSize, false, __LINE__);
        if (!pixels) return -1;
        int failed = 0;
        if (info.topDown) failed = StreamReadExact(s, pixels, srcSize);
        for (int64_t r = info.rows - 1; !info.topDown && r >= 0 && !failed; --r)
            failed = StreamReadExact(s, pixels + r * pitch, srcPitch);
        if (failed) {
            EngineFree(pixels);
            return -1;
        }
    } else {
        uint8_t* src = ImageAlloc(srcSize, false, __LINE__);
        if (!src) return -1;
        if (StreamReadExact(s, src, srcSize) != 0) {
            EngineFree(src);
            return -1;
        }
        pixels = ImageAlloc(pitch * info.rows, rle, __LINE__);
        if (!pixels) {
            EngineFree(src);
            if (rle || info.bpp == 4) return -1;
            return LogAdd(
                "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        }
        if (rle) {
            DecodeRle(src, srcSize, info.compression == kBiRle4, info, pixels, pitch);
        } else if (info.bpp == 4) {
            for (int64_t r = 0; r < info.rows; ++r) {
                const uint8_t* in = src + (info.topDown ? r : info.rows - 1 - r) * srcPitch;
                uint8_t* out = pixels + r * pitch;
                for (int64_t x = 0; x < info.width; ++x)
                    out[x] = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
            }
        } else {
            ConvertTo24(src, srcPitch, info, pixels, pitch);
        }
        EngineFree(src);
    }

    if (paletted) {
        SetPaletteFormat(&image->format);
        memcpy(image->palette, info.palette, sizeof image->palette);
    } else {
        SetRgb24Format(&image->format);
    }
    image->width = static_cast<int>(info.width);
    image->height = static_cast<int>(info.rows);
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels;
    return 0;
}
