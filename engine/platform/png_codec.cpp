// libpng wrapper. Only plain C data lives between each setjmp and the
// longjmp of the error handler; every resource is reachable from the
// decoder record and freed by PngDecoderClose.
#include "platform/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

struct PngDecoder {
    png_structp png;
    png_infop info;
    ReaderStream* stream;
    int64_t length;   // stream length when the reader started
    png_bytep* rows;  // row pointers into the caller's buffer (malloc)
    void (*swapRow)(uint8_t* row, png_uint_32 width);  // red-blue exchange done here, or null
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

// Red and blue of 4-byte pixels exchanged in place.
void SwapRedBlue4(uint8_t* row, png_uint_32 width) {
    png_uint_32 x = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= width; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 4 * x);
        const __m128i v = _mm_loadu_si128(p);
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                 _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(p, swapped);
    }
#endif
    for (; x < width; ++x) {
        uint32_t v;
        memcpy(&v, row + 4 * x, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        memcpy(row + 4 * x, &v, 4);
    }
}

void SwapRedBlue3Scalar(uint8_t* row, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x) {
        const uint8_t r = row[3 * x];
        row[3 * x] = row[3 * x + 2];
        row[3 * x + 2] = r;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles for 16 three-byte pixels held in three registers: output
// register o takes from input register i the lanes of kSwap3[o][i]; 0x80
// marks a lane that comes from another register.
struct Swap3Masks {
    uint8_t lane[3][3][16];
};
constexpr Swap3Masks MakeSwap3Masks() {
    Swap3Masks m{};
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 3; ++i)
            for (int l = 0; l < 16; ++l) {
                const int out = 16 * o + l;
                const int in = 3 * (out / 3) + 2 - out % 3;
                m.lane[o][i][l] = in / 16 == i ? static_cast<uint8_t>(in % 16) : 0x80;
            }
    return m;
}
constexpr Swap3Masks kSwap3 = MakeSwap3Masks();

// Sixteen pixels (48 bytes) per step; pshufb is not in the x86-64 baseline,
// so this is chosen at run time when the processor has it.
__attribute__((target("ssse3"))) void SwapRedBlue3Ssse3(uint8_t* row, png_uint_32 width) {
    auto mask = [](int o, int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSwap3.lane[o][i]));
    };
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1),
                  m12 = mask(1, 2), m21 = mask(2, 1), m22 = mask(2, 2);
    png_uint_32 x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 3 * x);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1),
                      c = _mm_loadu_si128(p + 2);
        _mm_storeu_si128(p, _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
        _mm_storeu_si128(
            p + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                                _mm_shuffle_epi8(c, m12)));
        _mm_storeu_si128(p + 2, _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
    }
    SwapRedBlue3Scalar(row + 3 * x, width - x);
}

using SwapRow = void (*)(uint8_t*, png_uint_32);
SwapRow ChooseSwapRedBlue3() {
    return __builtin_cpu_supports("ssse3") ? SwapRedBlue3Ssse3 : SwapRedBlue3Scalar;
}
#else
using SwapRow = void (*)(uint8_t*, png_uint_32);
SwapRow ChooseSwapRedBlue3() {
    return SwapRedBlue3Scalar;
}
#endif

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
    // zlib's Adler-32 of the inflated rows is not computed: every byte of the
    // compressed data is already covered by the chunk CRCs, which stay checked.
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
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
        const int four = (colorType & PNG_COLOR_MASK_ALPHA) || header->expanded;
        d->swapRow = four ? SwapRedBlue4 : ChooseSwapRedBlue3();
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
    if (d->swapRow) {
        const png_uint_32 width = png_get_image_width(d->png, d->info);
        for (png_uint_32 r = 0; r < height; ++r) {
            png_read_row(d->png, d->rows[r], nullptr);
            d->swapRow(d->rows[r], width);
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
