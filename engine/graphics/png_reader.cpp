// The PNG reader: the decoded form is chosen by libpng's transforms (see
// png_codec.h); this picks the ColorFormat that describes it.
#include <cstring>

#include "graphics/graphics_local.h"
#include "platform/png_codec.h"

int ReadPngImage(ReaderStream* s, GraphImage* image) {
    PngHeader header;
    PngDecoder* decoder = PngDecoderOpen(s, g_imageLimits.maxSide, &header);
    if (!decoder) return -1;
    uint8_t* pixels = nullptr;
    if (ImageSidesValid(header.width, header.height) && header.rowBytes >= header.width)
        pixels = ImageAlloc(header.rowBytes * header.height, false, __LINE__);
    if (!pixels || PngDecoderRead(decoder, pixels, header.rowBytes) != 0) {
        if (pixels) EngineFree(pixels);
        PngDecoderClose(decoder);
        return -1;
    }
    PngDecoderClose(decoder);

    const int type = header.colorType;
    if (type == kPngPalette && !header.expanded) {
        SetPaletteFormat(&image->format);
        // The file's entries, then black: indices past the palette stay harmless.
        for (int i = 0; i < header.paletteCount; ++i) {
            image->palette[i][0] = header.palette[i][2];
            image->palette[i][1] = header.palette[i][1];
            image->palette[i][2] = header.palette[i][0];
            image->palette[i][3] = 0;
        }
    } else if (type == kPngRgb || type == kPngRgbAlpha || type == kPngPalette) {
        if (header.channels == 4)
            SetArgb32Format(&image->format);
        else
            SetRgb24Format(&image->format);
    } else if (header.rowBytes < 2 * static_cast<int64_t>(header.width)) {
        SetGrayPaletteFormat(&image->format, image->palette);
    } else {
        // Grey with alpha: two bytes, grey low; every colour channel reads
        // the grey byte and the alpha byte is left unused.
        ColorFormat& f = image->format;
        memset(&f, 0, sizeof f);
        f.bitDepth = 16;
        f.bytesPerPixel = 2;
        f.redWidth = f.greenWidth = f.blueWidth = 8;
        f.redMask = f.greenMask = f.blueMask = 0xFF;
        f.unusedMask = 0xFF00;
    }
    image->width = header.width;
    image->height = header.height;
    image->pitch = static_cast<int>(header.rowBytes);
    image->pixels = pixels;
    return 0;
}
