// The bitmap service of the platform layer: device-independent bitmaps as a
// small record of the layer's own (a 40-byte header, 256 colour entries and
// rows of pixels), made from a header and filled from bits described by
// another header. Rows are always kept top row first, whatever the sign of
// the header's height.
#pragma once

#include <cstddef>
#include <cstdint>

// The 40-byte bitmap header, laid out as in a BMP file.
struct BmpInfoHeader {
    uint32_t size;         // 40
    int32_t width;         // pixels
    int32_t height;        // rows; negative = top row first
    uint16_t planes;       // 1
    uint16_t bitCount;     // bits per pixel
    uint32_t compression;  // kBmpRgb or kBmpBitFields
    uint32_t sizeImage;    // may be 0
    int32_t xPelsPerMeter, yPelsPerMeter;
    uint32_t clrUsed, clrImportant;
};
static_assert(sizeof(BmpInfoHeader) == 40);

inline constexpr uint32_t kBmpRgb = 0;
inline constexpr uint32_t kBmpBitFields = 3;

// A header followed by room for 256 colour entries (blue, green, red, 0) and
// three bit-field masks (red, green, blue): how a block of bits is described.
struct BmpInfo {
    BmpInfoHeader header;
    uint8_t colors[256][4];
    uint32_t masks[3];
};

// Bytes of one row of a bitmap: bits rounded up to whole 32-bit words.
// -1 when width or bitCount is out of range.
int64_t BmpRowBytes(int64_t width, int bitCount);

struct PlatBitmap;

// What a bitmap reports about itself.
struct BmpObject {
    int width, height;            // pixels; height positive
    int bitCount;                 // 8 or 24
    int pitch;                    // bytes of one row
    uint8_t* bits;                // first pixel of the top row
    const uint8_t (*palette)[4];  // 256 entries, blue, green, red, 0 (8-bit bitmaps)
};

// Makes an empty bitmap of the header's size and depth (8 bits with the
// info's 256 colours, or 24 bits; uncompressed). *bits gets its pixels.
// Null when the header is not one of those or memory runs out.
PlatBitmap* BmpCreateSection(const BmpInfo* info, void** bits);
void BmpDelete(PlatBitmap* b);
// 0, or -1 for null.
int BmpDescribe(const PlatBitmap* b, BmpObject* out);
// Fills the bitmap from src, described by srcInfo (1..32 bits, uncompressed
// or bit fields, either row order), converting the pixels as the screen
// would show them: an 8-bit bitmap takes 8-bit indices unchanged; a 24-bit
// one takes the colours. Rows and columns beyond either size are left
// alone. Number of rows written, or -1 for a source it cannot read.
int BmpSetBits(PlatBitmap* b, const BmpInfo* srcInfo, const void* src);

// Writes a 24-bit bottom-up BMP file from 0x00RRGGBB pixels (width * height,
// top row first). 0, or -1 when the file cannot be written in full.
int BmpWriteFile(const char* path, const uint32_t* xrgb, int width, int height);

// ---------------------------------------------------------------- test hooks

// The next n BmpCreateSection calls fail (mode 0) or make a bitmap that
// gives no pixel pointer (mode 1; *bits is null and the bitmap is made).
void BmpTestFailSections(int n, int mode);
