// Image and Ogg Vorbis decoding in the browser build, through the stb
// decoders: PNG and JPEG (stb_image), PNG writing (stb_image_write), Ogg
// Vorbis (stb_vorbis). The decoders take the whole file from memory, so a
// stream is read once at the open. The decoded forms are the native
// codecs': colour samples in blue-green-red order, 8-bit samples, grey
// with alpha where the file has transparency, and a palette without
// transparency kept as one index a byte (decoded here, as stb_image keeps
// no indices, over its inflater).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "platform/system.h"
#include "platform/vorbis.h"
#include "platform/web/jpeg_exact.h"

#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>

namespace {

// The stream from where it stands to its end, in one malloc block.
uint8_t* ReadRest(ReaderStream* s, int64_t limit, size_t* size) {
    // Seeks to the end and back to measure what is left, so the stream must be seekable, and the
    // read starts where the caller had left it. On failure the result is null and *size is not
    // written.
    const int64_t here = s->table.tell(s->handle);
    if (here < 0 || s->table.seek(s->handle, 0, kSeekEnd) != 0) return nullptr;
    const int64_t end = s->table.tell(s->handle);
    if (s->table.seek(s->handle, here, kSeekSet) != 0 || end < here || end - here > limit)
        return nullptr;
    const size_t n = static_cast<size_t>(end - here);
    // malloc(0) may return null, which would look like a failed allocation; asking for one byte
    // keeps an empty rest a success with size 0.
    uint8_t* data = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (!data) return nullptr;
    if (s->table.read(data, 1, n, s->handle) != n) {
        free(data);
        return nullptr;
    }
    *size = n;
    // The caller owns the block and releases it with free.
    return data;
}

// Swaps the first and third sample of every pixel (red-green-blue to
// blue-green-red).
void SwapRedBlue(uint8_t* row, int width, int channels) {
    // Needs at least three samples a pixel; a fourth, the alpha, stays where it is.
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row + x * channels;
        const uint8_t r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
}

uint32_t BigEndian32(const uint8_t* p) {
    // Each byte is widened before its shift, so a first byte of 0x80 or more does not run into the
    // sign bit of an int. Bytes 00 00 01 2C give 300.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A file-sized bound on what the decoders accept: the engine's own limits
// (maxSide, maxBytes) are checked on the header before any decoding.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

}  // namespace

// ---------------------------------------------------------------- PNG

struct PngDecoder {
    // The whole file from its signature on, owned by the decoder until PngDecoderClose.
    // ReadIndices walks its chunks again from offset 8.
    uint8_t* file;
    size_t size;
    // channels counts the samples PngDecoderRead writes for a pixel, which can differ from what
    // the file stores.
    int width, height, channels;
    int indexed;    // 1: palette indices, one a byte (decoded here)
    int bitDepth;   // of the file's samples
    int interlace;  // 1: Adam7
};

namespace {

// The PNG predictor: whichever of left (a), above (b) and upper left (c) lies nearest to a + b -
// c. Ties go to a, then b, and that order is part of the format. With a = 10, b = 20, c = 12 the
// estimate is 18, the distances are 8, 2 and 6, and b is returned.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the row filters of one pass (width x height pixels of bitDepth
// bits) in place, then spreads its indices over dst as Adam7 pass `pass`
// places them (pass -1: the whole picture). data is the pass's bytes;
// false when they are fewer than the pass needs or a filter is unknown.
bool UnfilterIndices(uint8_t* data, size_t size, size_t* used, int width, int height, int bitDepth,
                     int pass, uint8_t* dst, int64_t pitch) {
    // First column and row of each Adam7 pass, and below them the steps between its pixels.
    static const int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    const int x0 = pass < 0 ? 0 : kX0[pass], y0 = pass < 0 ? 0 : kY0[pass];
    const int dx = pass < 0 ? 1 : kDx[pass], dy = pass < 0 ? 1 : kDy[pass];
    // The pass's own size, rounded up. At width 10, pass 3 starts at column 2 and steps by 4: (10
    // - 2 + 3) / 4 = 2 pixels, columns 2 and 6.
    const int pw = width > x0 ? (width - x0 + dx - 1) / dx : 0;
    const int ph = height > y0 ? (height - y0 + dy - 1) / dy : 0;
    *used = 0;
    // A pass without pixels has no bytes in the data, not even filter bytes, so it succeeds with
    // nothing used.
    if (pw == 0 || ph == 0) return true;
    // Rows are padded to whole bytes: ten 2-bit pixels are 20 bits, so 3 bytes.
    const size_t rowBytes = (static_cast<size_t>(pw) * bitDepth + 7) / 8;
    // The extra byte a row is its filter type. Dividing the size, rather than multiplying up the
    // rows, keeps the test from overflowing.
    if (size / (rowBytes + 1) < static_cast<size_t>(ph)) return false;
    // Starts as null in each pass, because filters never reach back into the pass before; the row
    // above the first one counts as zeros.
    const uint8_t* prior = nullptr;
    for (int r = 0; r < ph; ++r) {
        uint8_t* row = data + static_cast<size_t>(r) * (rowBytes + 1);
        const int filter = row[0];
        uint8_t* x = row + 1;
        for (size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour is one byte back at every depth, since an index takes at most 8
            // bits. x[i - 1] and prior already hold restored values, which is what the filters are
            // defined on, so bytes must be handled left to right and rows top to bottom.
            const int a = i >= 1 ? x[i - 1] : 0, b = prior ? prior[i] : 0,
                      c = prior && i >= 1 ? prior[i - 1] : 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    x[i] = static_cast<uint8_t>(x[i] + a);
                    break;
                case 2:
                    x[i] = static_cast<uint8_t>(x[i] + b);
                    break;
                case 3:
                    // The sum is an int and keeps its ninth bit: 200 and 100 average to 150.
                    x[i] = static_cast<uint8_t>(x[i] + ((a + b) >> 1));
                    break;
                case 4:
                    x[i] = static_cast<uint8_t>(x[i] + Paeth(a, b, c));
                    break;
                default:
                    return false;
            }
        }
        prior = x;
        uint8_t* out = dst + static_cast<int64_t>(y0 + r * dy) * pitch;
        const int mask = (1 << bitDepth) - 1;
        for (int j = 0; j < pw; ++j) {
            const int bit = j * bitDepth;
            // Packed pixels start at the high bits of a byte. For 2-bit pixel 5, bit is 10: byte
            // 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
            const int v = bitDepth == 8 ? x[j] : (x[bit >> 3] >> (8 - bitDepth - (bit & 7))) & mask;
            out[x0 + j * dx] = static_cast<uint8_t>(v);
        }
    }
    *used = static_cast<size_t>(ph) * (rowBytes + 1);
    return true;
}

// The palette indices of an indexed file into dst: the IDAT chunks joined
// and inflated, then unfiltered pass by pass.
int ReadIndices(PngDecoder* d, uint8_t* dst, int64_t pitch) {
    std::vector<char> compressed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12. The
    // loop condition ensures the subtraction in the length test cannot wrap.
    for (size_t at = 8; at + 12 <= d->size;) {
        const uint32_t length = BigEndian32(d->file + at);
        if (length > d->size - at - 12) return -1;
        // The chunks cut one zlib stream at arbitrary places, so they can only be inflated once
        // joined.
        if (!memcmp(d->file + at + 4, "IDAT", 4))
            compressed.insert(compressed.end(), d->file + at + 8, d->file + at + 8 + length);
        if (!memcmp(d->file + at + 4, "IEND", 4)) break;
        at += 12 + static_cast<size_t>(length);
    }
    if (compressed.empty() || compressed.size() > 0x7FFFFFFF) return -1;
    int length = 0;
    // 1 << 16 is just the first buffer size, which grows as needed; the last argument says that
    // the data begins with a zlib header.
    char* raw = stbi_zlib_decode_malloc_guesssize_headerflag(
        compressed.data(), static_cast<int>(compressed.size()), 1 << 16, &length, 1);
    if (!raw) return -1;
    uint8_t* data = reinterpret_cast<uint8_t*>(raw);
    size_t left = static_cast<size_t>(length), used = 0;
    bool ok = true;
    // Interlaced files run passes 0 to 6; others run once with pass -1.
    for (int pass = d->interlace ? 0 : -1; ok && pass < (d->interlace ? 7 : 0); ++pass) {
        ok = UnfilterIndices(data, left, &used, d->width, d->height, d->bitDepth, pass, dst, pitch);
        // Passes follow each other without a gap, so the bytes used by one locate the next. raw
        // keeps the start of the block for the release.
        data += used;
        left -= used;
    }
    STBI_FREE(raw);
    return ok ? 0 : -1;
}

}  // namespace

// Checks the header and fills *header without decoding pixels. On success the decoder owns the
// file block; on failure it is freed and null returned.
PngDecoder* PngDecoderOpen(ReaderStream* stream, int64_t maxSide, PngHeader* header) {
    size_t size = 0;
    uint8_t* file = ReadRest(stream, kMaxFileBytes, &size);
    if (!file) return nullptr;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) and the complete IHDR chunk (4 + 4 + 13 + 4), so the fixed
    // offsets up to 28 read below are in range.
    if (size < 33 || memcmp(file, kSignature, 8) != 0 || memcmp(file + 12, "IHDR", 4) != 0) {
        free(file);
        return nullptr;
    }
    const uint32_t width = BigEndian32(file + 16), height = BigEndian32(file + 20);
    const int bitDepth = file[24], colorType = file[25];
    // Transparency is a tRNS chunk before the first IDAT; so is the palette.
    bool trns = false;
    // Points into the file block; the entries are copied to the header before returning.
    const uint8_t* palette = nullptr;
    int paletteCount = 0;
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = BigEndian32(file + at);
        if (!memcmp(file + at + 4, "tRNS", 4)) trns = true;
        if (!memcmp(file + at + 4, "PLTE", 4) && length <= size - at - 8) {
            palette = file + at + 8;
            paletteCount = static_cast<int>(length / 3 > 256 ? 256 : length / 3);
        }
        // The length is tested before it is added, so at cannot wrap around.
        if (!memcmp(file + at + 4, "IDAT", 4) || length > size - at - 8) break;
        at += 12 + static_cast<size_t>(length);
    }
    // Compared in 64 bits, so a side with its top bit set counts as huge, not as negative.
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        free(file);
        return nullptr;
    }
    int channels;
    switch (colorType) {
        case kPngGray:
            channels = trns ? 2 : 1;
            break;
        case kPngGrayAlpha:
            channels = 2;
            break;
        case kPngRgb:
            channels = trns ? 4 : 3;
            break;
        case kPngPalette:
            channels = trns ? 4 : 1;
            break;
        case kPngRgbAlpha:
            channels = 4;
            break;
        default:
            free(file);
            return nullptr;
    }
    PngDecoder* d = static_cast<PngDecoder*>(calloc(1, sizeof(PngDecoder)));
    if (!d) {
        free(file);
        return nullptr;
    }
    d->file = file;
    d->size = size;
    d->width = static_cast<int>(width);
    d->height = static_cast<int>(height);
    d->channels = channels;
    // A palette with tRNS is not kept as indices: stb_image expands it to four samples a pixel.
    d->indexed = colorType == kPngPalette && !trns;
    d->bitDepth = bitDepth;
    d->interlace = file[28] == 1;
    // UnfilterIndices unpacks just these depths.
    if (d->indexed &&
        (!palette || (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8))) {
        PngDecoderClose(d);
        return nullptr;
    }
    header->width = d->width;
    header->height = d->height;
    header->colorType = colorType;
    header->expanded = (colorType == kPngGray && bitDepth <= 8) || trns;
    header->channels = channels;
    header->rowBytes = static_cast<int64_t>(width) * channels;
    header->paletteCount = 0;
    memset(header->palette, 0, sizeof header->palette);
    // Entries keep the file's red-green-blue order, unlike the pixels, and are also filled in when
    // the pixels come out expanded.
    if (colorType == kPngPalette && palette) {
        for (int i = 0; i < paletteCount; ++i)
            for (int k = 0; k < 3; ++k) header->palette[i][k] = palette[3 * i + k];
        header->paletteCount = paletteCount;
    }
    return d;
}

// dst needs height rows, pitch bytes apart, each with room for width * channels bytes. The file is
// kept, so the picture can be read again.
int PngDecoderRead(PngDecoder* d, uint8_t* dst, int64_t pitch) {
    if (d->indexed) return ReadIndices(d, dst, pitch);
    int w = 0, h = 0, n = 0;
    uint8_t* pixels =
        stbi_load_from_memory(d->file, static_cast<int>(d->size), &w, &h, &n, d->channels);
    if (!pixels) return -1;
    // dst was sized from the header, so a decoded picture of another size must not be copied.
    if (w != d->width || h != d->height) {
        stbi_image_free(pixels);
        return -1;
    }
    const size_t rowBytes = static_cast<size_t>(w) * d->channels;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dst + static_cast<int64_t>(y) * pitch;
        memcpy(row, pixels + y * rowBytes, rowBytes);
        // Grey, with or without alpha, has no red and blue to swap.
        if (d->channels >= 3) SwapRedBlue(row, w, d->channels);
    }
    stbi_image_free(pixels);
    return 0;
}

void PngDecoderClose(PngDecoder* d) {
    if (!d) return;
    free(d->file);
    free(d);
}

int PngWriteRgba(const char* path, const uint8_t* rgba, int width, int height) {
    if (!path || !rgba || width <= 0 || height <= 0) return -1;
    struct Output {
        FILE* file;
        bool failed;
    } out{fopen(path, "wb"), false};
    if (!out.file) return -1;
    // stb's callback returns nothing, so a short write is remembered in out.
    auto write = [](void* context, void* data, int size) {
        Output* o = static_cast<Output*>(context);
        if (fwrite(data, 1, static_cast<size_t>(size), o->file) != static_cast<size_t>(size))
            o->failed = true;
    };
    const int ok = stbi_write_png_to_func(write, &out, width, height, 4, rgba, width * 4);
    // fclose comes first in the condition so that the file is closed whatever the outcome; it also
    // reports data that could not be flushed.
    return fclose(out.file) == 0 && ok && !out.failed ? 0 : -1;
}

// ---------------------------------------------------------------- JPEG

struct JpegDecoder {
    uint8_t* file;
    size_t size;
    int64_t maxBytes;  // the caller's limit on the decoded samples
    int width, height, components;
};

JpegDecoder* JpegDecoderOpen(ReaderStream* stream, int64_t maxSide, int64_t maxBytes,
                             JpegHeader* header) {
    size_t size = 0;
    uint8_t* file = ReadRest(stream, kMaxFileBytes, &size);
    if (!file) return nullptr;
    int w = 0, h = 0, n = 0;
    // stbi_info_from_memory would accept a PNG too; the two marker bytes keep this to JPEG. The
    // size product is computed in 64 bits.
    if (size < 2 || file[0] != 0xFF || file[1] != 0xD8 ||
        !stbi_info_from_memory(file, static_cast<int>(size), &w, &h, &n) || w <= 0 || h <= 0 ||
        w > maxSide || h > maxSide || static_cast<int64_t>(w) * h * n > maxBytes) {
        free(file);
        return nullptr;
    }
    JpegDecoder* d = static_cast<JpegDecoder*>(calloc(1, sizeof(JpegDecoder)));
    if (!d) {
        free(file);
        return nullptr;
    }
    d->file = file;
    d->size = size;
    d->maxBytes = maxBytes;
    d->width = w;
    d->height = h;
    d->components = n == 1 ? 1 : 3;
    header->width = w;
    header->height = h;
    header->components = d->components;
    return d;
}

int JpegDecoderRead(JpegDecoder* d, uint8_t* dst, int64_t pitch) {
    int w = 0, h = 0, n = 0;
    // Baseline files with the native decoder's arithmetic (blue-green-red
    // already); the other kinds through stb_image.
    bool unsupported = false;
    uint8_t* pixels = JpegDecodeExact(d->file, d->size, d->maxBytes, &w, &h, &n, &unsupported);
    const bool exact = pixels != nullptr;
    // Any null from JpegDecodeExact leads here, whatever the reason.
    if (!exact)
        pixels =
            stbi_load_from_memory(d->file, static_cast<int>(d->size), &w, &h, &n, d->components);
    if (!pixels) return -1;
    // n is compared just for the exact decoder, where it describes the returned samples. stb_image
    // reports the file's own count there, while its pixels have the d->components asked for.
    if (w != d->width || h != d->height || (exact && n != d->components)) {
        free(pixels);
        return -1;
    }
    const size_t rowBytes = static_cast<size_t>(w) * d->components;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dst + static_cast<int64_t>(y) * pitch;
        memcpy(row, pixels + y * rowBytes, rowBytes);
        if (d->components == 3 && !exact) SwapRedBlue(row, w, 3);
    }
    free(pixels);
    return 0;
}

void JpegDecoderClose(JpegDecoder* d) {
    if (!d) return;
    free(d->file);
    free(d);
}

// ---------------------------------------------------------------- Ogg Vorbis

struct VorbisFile {
    stb_vorbis* vorbis;
    uint8_t* data;  // the whole stream: stb_vorbis reads it in place
    int channels, rate;
    // The allocator's release function as it was at the open, used for this struct alone; data
    // comes from malloc and goes back through plain free.
    void (*free)(void*);
};

VorbisFile* VorbisOpen(const VorbisIo* io, void* source) {
    // The whole stream, read through the caller's callbacks.
    if (io->seek(source, 0, kSeekEnd) != 0) return nullptr;
    // Zero or less covers both an empty source and a failed tell.
    const long end = io->tell(source);
    if (end <= 0 || io->seek(source, 0, kSeekSet) != 0) return nullptr;
    const SysAllocator a = g_sysAllocator;
    auto* v = static_cast<VorbisFile*>(a.allocZero(sizeof(VorbisFile), "QvSound", __LINE__));
    if (!v) return nullptr;
    v->free = a.free;
    v->data = static_cast<uint8_t*>(malloc(static_cast<size_t>(end)));
    if (!v->data ||
        io->read(v->data, 1, static_cast<size_t>(end), source) != static_cast<size_t>(end)) {
        free(v->data);
        v->free(v);
        return nullptr;
    }
    int error = 0;
    v->vorbis = stb_vorbis_open_memory(v->data, static_cast<int>(end), &error, nullptr);
    if (!v->vorbis) {
        free(v->data);
        v->free(v);
        return nullptr;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(v->vorbis);
    v->channels = info.channels;
    v->rate = static_cast<int>(info.sample_rate);
    return v;
}

// The struct is released last, since its fields, the release function among them, are needed until
// then.
void VorbisClose(VorbisFile* file) {
    if (!file) return;
    stb_vorbis_close(file->vorbis);
    free(file->data);
    file->free(file);
}

void VorbisInfo(VorbisFile* file, int* channels, int* rate) {
    *channels = file->channels;
    *rate = file->rate;
}

// Returns bytes written, 0 at the end of the stream, -1 for a bad width. size is rounded down to
// whole frames (one sample for each channel): 4099 bytes of 16-bit stereo make 1024 frames, 4096
// bytes.
long VorbisRead(VorbisFile* file, void* out, int size, int width) {
    const int ch = file->channels;
    if (ch <= 0 || (width != 1 && width != 2)) return -1;
    const int frames = size / (width * ch);
    if (frames <= 0) return 0;
    if (width == 2) {
        // stb_vorbis takes its limit in shorts over all channels but returns frames, hence the
        // factors on either side.
        const int got = stb_vorbis_get_samples_short_interleaved(
            file->vorbis, ch, static_cast<short*>(out), frames * ch);
        return static_cast<long>(got) * ch * 2;
    }
    // Unsigned 8-bit: the high byte of each 16-bit sample, moved up by 128.
    short block[1024];
    uint8_t* o = static_cast<uint8_t*>(out);
    long done = 0;
    while (done < frames) {
        // block holds 1024 shorts, so stereo goes in rounds of at most 512 frames.
        const int want = std::min<int>(frames - static_cast<int>(done), 1024 / ch);
        const int got =
            stb_vorbis_get_samples_short_interleaved(file->vorbis, ch, block, want * ch);
        if (got <= 0) break;
        // Sample -32768 becomes 0, silence 128 and 32767 becomes 255.
        for (int k = 0; k < got * ch; ++k)
            o[done * ch + k] = static_cast<uint8_t>((block[k] >> 8) + 128);
        done += got;
    }
    return done * ch;
}

int VorbisSeek(VorbisFile* file, int64_t s) {
    if (s < 0) return -1;
    // stb_vorbis_seek returns nonzero on success, turned here into 0 or -1. s counts frames, not
    // bytes.
    return stb_vorbis_seek(file->vorbis, static_cast<unsigned>(s)) ? 0 : -1;
}

int64_t VorbisTotal(VorbisFile* file) {
    const unsigned n = stb_vorbis_stream_length_in_samples(file->vorbis);
    // stb_vorbis gives 0 when it cannot tell the length, reported here as -1.
    return n ? static_cast<int64_t>(n) : -1;
}
