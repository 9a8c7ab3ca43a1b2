// ColorFormat: how one pixel is packed. Shared by decoded images, memory
// images, display surfaces and textures.
#pragma once

#include <cstdint>

struct ColorFormat {
    uint16_t bitDepth;                                    // 8, 16, 24 or 32
    uint16_t bytesPerPixel;                               // 1, 2, 3 or 4
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;  // bits per channel; alpha 0 = none
    uint8_t redShift, greenShift, blueShift, alphaShift;  // lowest bit of each channel
    uint32_t redMask, greenMask, blueMask, alphaMask;     // each channel's bits
    uint32_t unusedMask;  // bits of a bitDepth-bit value in no channel
};

// 8-bit palette format; the masks describe palette entries 0x00RRGGBB.
void SetPaletteFormat(ColorFormat* f);
// 24-bit blue, green, red bytes.
void SetRgb24Format(ColorFormat* f);
// The palette format with a grey ramp: entry i = (i, i, i, 0). palette holds
// 256 entries of blue, green, red, 0.
void SetGrayPaletteFormat(ColorFormat* f, uint8_t (*palette)[4]);
// 32-bit with 8-bit alpha on top.
void SetArgb32Format(ColorFormat* f);
// unusedMask from the widths and masks.
void FinishColorFormat(ColorFormat* f);
// Fills a format from bit depth and channel masks.
void MakeColorFormat(ColorFormat* f, int bitDepth, uint32_t red, uint32_t green, uint32_t blue,
                     uint32_t alpha);
