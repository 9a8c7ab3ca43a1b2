// The JPEG reader: grey files become 8-bit grey-palette images, colour
// files 24-bit blue-green-red rows (CMYK converted), pitch unpadded.
#include "graphics/graphics_local.h"
#include "platform/jpeg_codec.h"

// Opens a decoder on the stream, decodes the whole picture into one buffer and fills image only
// after decoding has succeeded, so a return of -1 leaves image untouched.
int ReadJpegImage(ReaderStream* s, GraphImage* image) {
    JpegHeader header;
    JpegDecoder* decoder =
        JpegDecoderOpen(s, g_imageLimits.maxSide, g_imageLimits.maxBytes, &header);
    if (!decoder) return -1;
    const int64_t pitch = static_cast<int64_t>(header.width) * header.components;
    uint8_t* pixels = nullptr;
    // Other component counts leave pixels null and take the failure path below, which still closes
    // the decoder.
    if (ImageSidesValid(header.width, header.height) &&
        (header.components == 1 || header.components == 3))
        pixels = ImageAlloc(pitch * header.height, false, __LINE__);
    if (!pixels || JpegDecoderRead(decoder, pixels, pitch) != 0) {
        if (pixels) EngineFree(pixels);
        JpegDecoderClose(decoder);
        return -1;
    }
    JpegDecoderClose(decoder);
    if (header.components == 1)
        SetGrayPaletteFormat(&image->format, image->palette);
    else
        SetRgb24Format(&image->format);
    image->width = header.width;
    image->height = header.height;
    image->pitch = static_cast<int>(pitch);
    // The buffer passes to image here; before this point a failure frees it.
    image->pixels = pixels;
    return 0;
}
