// PNG decoding over a ReaderStream and PNG writing to a file, through
// libpng 1.6. Every libpng error is caught inside these calls.
#pragma once

#include <cstdint>

#include "platform/stream.h"

struct PngDecoder;

// Colour types as the file gives them.
inline constexpr int kPngGray = 0;
inline constexpr int kPngRgb = 2;
inline constexpr int kPngPalette = 3;
inline constexpr int kPngGrayAlpha = 4;
inline constexpr int kPngRgbAlpha = 6;

struct PngHeader {
    int width, height;        // pixels
    int colorType;            // kPng* of the file
    int expanded;             // 1 when palette or transparency was expanded to full samples
    int channels;             // samples per decoded pixel
    int64_t rowBytes;         // bytes per decoded row
    int paletteCount;         // entries of the file's palette
    uint8_t palette[256][3];  // red, green, blue
};

// Reads the header and sets up the decoded form: 16-bit samples reduced to
// their high byte, small samples unpacked to one byte, grey of 8 bits or
// less and any transparency expanded, colour samples in blue-green-red
// order, interlacing undone. Null when the stream is not a PNG libpng can
// read or a side exceeds maxSide pixels (everything freed, nothing printed).
PngDecoder* PngDecoderOpen(ReaderStream* stream, int64_t maxSide, PngHeader* header);
// Decodes every row into dst, rows pitch bytes apart. 0 or -1.
int PngDecoderRead(PngDecoder* decoder, uint8_t* dst, int64_t pitch);
void PngDecoderClose(PngDecoder* decoder);

// Writes 8-bit red, green, blue, alpha pixels (width * 4 bytes per row,
// rows back to back) as a PNG file. 0 or -1.
int PngWriteRgba(const char* path, const uint8_t* rgba, int width, int height);
