/*
 * Decodes a stream by letting the table's readers try it in turn, and gives access to the pixels
 * that come out. DecodeImage fills the record, which holds its pixel buffer until FreeGraphImage
 * gives it back. GraphImagePixelRgba reads single colours from such a record through its format's
 * masks or its palette; it checks no coordinates, so x and y must lie inside the image.
 */
#include <cstring>

#include "graphics/graphics_local.h"

const ImageReader ImageReaderTable[] = {
    ReadBmpImage, ReadJpegImage, ReadPngImage, ReadBgraImage, ReadTgaImage, ReadDdsImage, nullptr,
};

int DecodeImage(ReaderStream* stream, GraphImage* image) {
    for (const ImageReader* r = ImageReaderTable; *r; ++r) {
        memset(image, 0, sizeof *image);
        // The reader before may have stopped anywhere in the stream; one that cannot go back ends
        // the whole search.
        if (StreamSeek(stream, 0, kSeekSet) != 0) return -1;
        if ((*r)(stream, image) == 0) return 0;
    }
    memset(image, 0, sizeof *image);
    return -1;
}

void FreeGraphImage(GraphImage* image) {
    if (image->pixels) EngineFree(image->pixels);
    memset(image, 0, sizeof *image);
}

void GraphImagePixelRgba(const GraphImage* image, int x, int y, uint8_t rgba[4]) {
    const ColorFormat& f = image->format;
    const uint8_t* p = static_cast<const uint8_t*>(image->pixels) +
                       static_cast<int64_t>(y) * image->pitch +
                       static_cast<int64_t>(x) * f.bytesPerPixel;
    // An 8-bit format whose masks describe 0x00RRGGBB entries is paletted;
    // an 8-bit format with masks inside the byte is direct colour.
    if (f.bitDepth == 8 && f.redMask > 0xFFu) {
        const uint8_t* e = image->palette[*p];
        rgba[0] = e[2];
        rgba[1] = e[1];
        rgba[2] = e[0];
        rgba[3] = 255;
        return;
    }
    uint32_t v = 0;
    // The lowest byte comes first: 0x34, 0x12 gives 0x1234.
    for (int i = 0; i < f.bytesPerPixel; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    rgba[0] = ScaleChannel(ChannelBits(v, f.redMask, f.redShift, f.redWidth), f.redWidth);
    rgba[1] = ScaleChannel(ChannelBits(v, f.greenMask, f.greenShift, f.greenWidth), f.greenWidth);
    rgba[2] = ScaleChannel(ChannelBits(v, f.blueMask, f.blueShift, f.blueWidth), f.blueWidth);
    rgba[3] = f.alphaWidth ? ScaleChannel(ChannelBits(v, f.alphaMask, f.alphaShift, f.alphaWidth),
                                          f.alphaWidth)
                           : 255;
}
