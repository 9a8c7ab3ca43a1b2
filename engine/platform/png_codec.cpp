// libpng wrapper. Only plain C data lives between each setjmp and the
// longjmp of the error handler; every resource is reachable from the
// decoder record and freed by PngDecoderClose.
#include "platform/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {}  // namespace

struct PngDecoder {
    png_structp png;
    png_infop info;
    ReaderStream* stream;
    int64_t length;    // stream length when the reader started
    png_bytep* rows;   // row pointers into the caller's buffer (malloc)
    int swapChannels;  // 3 or 4: red and blue are swapped here, row by row
};

namespace {

// Reads exactly what libpng asks for; a stream with fewer bytes left is an error.
void ReadFromStream(png_structp png, png_bytep data, size_t size) {
    PngDecoder* d = static_cast<PngDecoder*>(png_get_io_ptr(png));
    ReaderStream* s = d->stream;
    const int64_t position = s->table.tell(s->handle);
    if (position < 0 || d->length - position < static_cast<int64_t>(size))
        png_error(png, "Read Error");
    if (s->table.read(data, 1, size, s->handle) != size) png_error(png, "Read Error");
}

void SwapRedBlue4(uint8_t* row, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x) {
        uint32_t v;
        memcpy(&v, row + 4 * x, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        memcpy(row + 4 * x, &v, 4);
    }
}

void SwapRedBlue3(uint8_t* row, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x) {
        const uint8_t r = row[3 * x];
        row[3 * x] = row[3 * x + 2];
        row[3 * x + 2] = r;
    }
}

// Nothing is printed: a failure is reported by the result alone.
void ErrorQuietly(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void WarnQuietly(png_structp, png_const_charp) {}

}  // namespace

PngDecoder* PngDecoderOpen(ReaderStream* stream, int64_t maxSide, PngHeader* header) {
    // volatile: the pointer is used again after a longjmp back into this frame.
    PngDecoder* volatile d = static_cast<PngDecoder*>(calloc(1, sizeof(PngDecoder)));
    if (!d) return nullptr;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorQuietly, WarnQuietly);
    if (!d->png) {
        free(d);
        return nullptr;
    }
    d->info = png_create_info_struct(d->png);
    if (!d->info) {
        PngDecoderClose(d);
        return nullptr;
    }
    d->stream = stream;
    const int64_t here = stream->table.tell(stream->handle);
    d->length = -1;
    if (here >= 0 && stream->table.seek(stream->handle, 0, 2) == 0) {
        d->length = stream->table.tell(stream->handle);
        if (stream->table.seek(stream->handle, here, 0) != 0) d->length = -1;
    }
    if (setjmp(png_jmpbuf(d->png))) {
        PngDecoderClose(d);
        return nullptr;
    }
    png_set_read_fn(d->png, d, ReadFromStream);
    // Larger images are refused by libpng itself while it reads the header.
    const png_uint_32 side = static_cast<png_uint_32>(maxSide);
    png_set_user_limits(d->png, side, side);
    png_set_sig_bytes(d->png, 0);
    png_read_info(d->png, d->info);
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(d->png, d->info, &width, &height, &bitDepth, &colorType, &interlace, nullptr,
                 nullptr);
    png_set_strip_16(d->png);
    png_set_packing(d->png);
    png_set_packswap(d->png);
    header->expanded = 0;
    if ((colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) ||
        png_get_valid(d->png, d->info, PNG_INFO_tRNS)) {
        png_set_expand(d->png);
        header->expanded = 1;
    }
    // Colour rows become blue-green-red. A progressive file lets libpng swap
    // (rows are revisited by every pass); otherwise each row is swapped here
    // while it is still in the cache, by a loop the compiler vectorises.
    const int colour = colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
                       (colorType == PNG_COLOR_TYPE_PALETTE && header->expanded);
    if (colour && interlace == PNG_INTERLACE_NONE) {
        d->swapChannels = (colorType & PNG_COLOR_MASK_ALPHA) || header->expanded ? 4 : 3;
    } else {
        png_set_bgr(d->png);
    }
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);

    header->width = static_cast<int>(width);
    header->height = static_cast<int>(height);
    header->colorType = colorType;
    header->channels = png_get_channels(d->png, d->info);
    header->rowBytes = static_cast<int64_t>(png_get_rowbytes(d->png, d->info));
    header->paletteCount = 0;
    memset(header->palette, 0, sizeof header->palette);
    png_colorp palette;
    int count;
    if (colorType == PNG_COLOR_TYPE_PALETTE &&
        png_get_PLTE(d->png, d->info, &palette, &count) == PNG_INFO_PLTE) {
        if (count > 256) count = 256;
        for (int i = 0; i < count; ++i) {
            header->palette[i][0] = palette[i].red;
            header->palette[i][1] = palette[i].green;
            header->palette[i][2] = palette[i].blue;
        }
        header->paletteCount = count;
    }
    return d;
}

int PngDecoderRead(PngDecoder* d, uint8_t* dst, int64_t pitch) {
    const png_uint_32 height = png_get_image_height(d->png, d->info);
    d->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * (height ? height : 1)));
    if (!d->rows) return -1;
    for (png_uint_32 r = 0; r < height; ++r) d->rows[r] = dst + static_cast<int64_t>(r) * pitch;
    if (setjmp(png_jmpbuf(d->png))) return -1;
    // Straight into the caller's buffer: no intermediate image block.
    if (d->swapChannels == 4) {
        for (png_uint_32 r = 0; r < height; ++r) {
            png_read_row(d->png, d->rows[r], nullptr);
            SwapRedBlue4(d->rows[r], png_get_image_width(d->png, d->info));
        }
    } else if (d->swapChannels == 3) {
        for (png_uint_32 r = 0; r < height; ++r) {
            png_read_row(d->png, d->rows[r], nullptr);
            SwapRedBlue3(d->rows[r], png_get_image_width(d->png, d->info));
        }
    } else {
        png_read_image(d->png, d->rows);
    }
    png_read_end(d->png, nullptr);
    return 0;
}

void PngDecoderClose(PngDecoder* d) {
    if (!d) return;
    png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
    free(d->rows);
    free(d);
}

int PngWriteRgba(const char* path, const uint8_t* rgba, int width, int height) {
    FILE* file = fopen(path, "wb");
    if (!file) return -1;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorQuietly, WarnQuietly);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + static_cast<int64_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 ? 0 : -1;
}
