/*
 * Fills in ColorFormat descriptions, either from fixed layouts or from channel masks. The fixed
 * setters clear the struct and share one 8-8-8 colour layout, while MakeColorFormat measures each
 * mask and then calls FinishColorFormat, which needs the depth, widths and masks already set.
 */
#include "memimg/color_format.h"

#include <cstring>

namespace {

// Finds the lowest set bit, then counts the run of ones above it: 0x07E0 gives shift 5 and width
// 6. A zero mask leaves early because the search for a set bit would find none.
void MaskToChannel(uint32_t mask, uint8_t* width, uint8_t* shift, uint32_t* out) {
    if (mask == 0) {
        *width = 0;
        *shift = 0;
        *out = 0;
        return;
    }
    int s = 0;
    while (!((mask >> s) & 1u)) ++s;
    int w = 0;
    while (s + w < 32 && ((mask >> (s + w)) & 1u)) ++w;
    *width = static_cast<uint8_t>(w);
    *shift = static_cast<uint8_t>(s);
    *out = mask;
}

void SetRgb888Channels(ColorFormat* f) {
    f->redWidth = f->greenWidth = f->blueWidth = 8;
    f->redShift = 16;
    f->greenShift = 8;
    f->blueShift = 0;
    f->redMask = 0xFF0000u;
    f->greenMask = 0xFF00u;
    f->blueMask = 0xFFu;
}

}  // namespace

void SetPaletteFormat(ColorFormat* f) {
    memset(f, 0, sizeof *f);
    f->bitDepth = 8;
    f->bytesPerPixel = 1;
    SetRgb888Channels(f);
    // Describes the top byte of a 32-bit palette entry, not the 8-bit pixel, so FinishColorFormat
    // would not give this value.
    f->unusedMask = 0xFF000000u;
}

void SetRgb24Format(ColorFormat* f) {
    memset(f, 0, sizeof *f);
    f->bitDepth = 24;
    f->bytesPerPixel = 3;
    SetRgb888Channels(f);
}

void SetGrayPaletteFormat(ColorFormat* f, uint8_t (*palette)[4]) {
    SetPaletteFormat(f);
    // Without a palette only the format is set.
    if (!palette) return;
    for (int i = 0; i < 256; ++i) {
        palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(i);
        palette[i][3] = 0;
    }
}

void SetArgb32Format(ColorFormat* f) {
    memset(f, 0, sizeof *f);
    f->bitDepth = 32;
    f->bytesPerPixel = 4;
    SetRgb888Channels(f);
    f->alphaWidth = 8;
    f->alphaShift = 24;
    f->alphaMask = 0xFF000000u;
}

void FinishColorFormat(ColorFormat* f) {
    if (f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == f->bitDepth) {
        f->unusedMask = 0;
        return;
    }
    // Shifting a 32-bit one by 32 is undefined, hence the separate case. At depth 16 with masks
    // 0x7C00, 0x03E0 and 0x001F, the result is 0x8000.
    const uint32_t all = f->bitDepth >= 32 ? 0xFFFFFFFFu : ((1u << f->bitDepth) - 1u);
    f->unusedMask = all & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
}

void MakeColorFormat(ColorFormat* f, int bitDepth, uint32_t red, uint32_t green, uint32_t blue,
                     uint32_t alpha) {
    memset(f, 0, sizeof *f);
    f->bitDepth = static_cast<uint16_t>(bitDepth);
    f->bytesPerPixel = static_cast<uint16_t>(bitDepth / 8);
    MaskToChannel(red, &f->redWidth, &f->redShift, &f->redMask);
    MaskToChannel(green, &f->greenWidth, &f->greenShift, &f->greenMask);
    MaskToChannel(blue, &f->blueWidth, &f->blueShift, &f->blueMask);
    MaskToChannel(alpha, &f->alphaWidth, &f->alphaShift, &f->alphaMask);
    FinishColorFormat(f);
}
