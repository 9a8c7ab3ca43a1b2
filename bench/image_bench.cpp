// Image decoding against SDL2_image and stb_image on the same in-memory
// files: JPEG (a 640x480 photo-like picture and a 2048x2048 one), PNG (RGB,
// RGBA, palette), 24-bit BMP, RLE8 BMP and RLE TGA.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <stb_image.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/image_read.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Being set is enough: an empty value, or "0", also selects the small sizes.
bool Small() {
    return getenv("QV_BENCH_SMALL") != nullptr;
}

// ------------------------------------------------------------ inputs

// Smooth shading with edges and a little noise, like a photograph.
Bytes PhotoRgb(int w, int h, int channels) {
    Bytes p(static_cast<size_t>(w) * h * channels);
    // The seed is fixed, so each call with the same size gives the same picture. Run builds its
    // file anew for each decoder and relies on this to time them on equal bytes.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Noise lies in -8..7.
            const int noise = static_cast<int>((seed >> 16) & 15) - 8;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            // A chequer of 97 x 61 pixel cells, alternately 0 and 40. Green adds it and blue
            // subtracts it, so the steps are edges in colour too.
            const int edge = ((x / 97 + y / 61) & 1) * 40;
            uint8_t* o = &p[(static_cast<size_t>(y) * w + x) * channels];
            // The fourth value is alpha, a ramp from 0 at the left edge. It is computed for three
            // channels as well but stored only for four.
            const int v[4] = {static_cast<int>(128 + 100 * std::sin(fx * 6.0 + fy * 2.0)) + noise,
                              static_cast<int>(200 * fy) + edge + noise,
                              static_cast<int>(120 + 90 * std::cos(fy * 5.0 - fx)) - edge + noise,
                              static_cast<int>(255 * fx)};
            // Clamping is needed: green can reach -8 at the top and blue can fall below zero, and
            // a bare cast would turn -8 into 248.
            for (int c = 0; c < channels; ++c)
                o[c] = static_cast<uint8_t>(v[c] < 0 ? 0 : v[c] > 255 ? 255 : v[c]);
        }
    return p;
}

// Compresses the photo picture in memory with libjpeg. The order of the set-up calls matters,
// since each later one builds on fields the earlier ones filled.
Bytes EncodeJpeg(int w, int h) {
    const Bytes rgb = PhotoRgb(w, h, 3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created, because creation itself
    // may report through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and zero size the library allocates the buffer itself and enlarges it as
    // needed; it then belongs to the caller.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also set a
    // quality, so the wanted one has to follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied before the free below; destroying the compressor does not release the output buffer.
    Bytes b(out, out + size);
    free(out);
    return b;
}

// Called by libpng for each piece of output; the io pointer is the Bytes that EncodePng passed to
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, size_t size) {
    Bytes* b = static_cast<Bytes*>(png_get_io_ptr(png));
    b->insert(b->end(), data, data + size);
}

// colorType 2 (RGB), 6 (RGBA) or 3 (palette of 256 entries).
Bytes EncodePng(int w, int h, int colorType) {
    // A palette picture stores one index byte per pixel, but its colours are first drawn as RGB
    // and then reduced.
    const int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : 1;
    Bytes pixels = PhotoRgb(w, h, channels == 1 ? 3 : channels);
    if (channels == 1) {
        Bytes idx(static_cast<size_t>(w) * h);
        // The index packs three bits of red, three of green and two of blue. For (200, 100, 50)
        // that is 192 | 12 | 0 = 204.
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] =
                static_cast<uint8_t>((pixels[3 * i] & 0xE0) | ((pixels[3 * i + 1] >> 3) & 0x1C) |
                                     (pixels[3 * i + 2] >> 6));
        pixels = idx;
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (colorType == 3) {
        // The inverse of the packing above, with the dropped low bits left zero: entry 204 gives
        // (192, 96, 0).
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<png_byte>(i & 0xE0), static_cast<png_byte>((i << 3) & 0xE0),
                          static_cast<png_byte>(i << 6)};
        // The palette must be set before png_write_info, which writes the chunks that come ahead
        // of the pixels.
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * w * channels]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Appends the low n bytes of v, lowest first, as BMP and TGA store numbers: Put(b, 0x0102, 2) adds
// 02 01. n must not exceed 4, the width of v.
void Put(Bytes* b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the 14-byte file header, the 40-byte info header and a palette of four bytes per colour.
// With 256 colours the pixels start at 54 + 1024 = 1078. dataSize must be the exact length of what
// the caller appends.
Bytes BmpHeader(int w, int h, int bpp, int compression, uint32_t dataSize, int colours) {
    Bytes b = {'B', 'M'};
    const uint32_t offset = 54 + colours * 4;
    Put(&b, offset + dataSize, 4);
    Put(&b, 0, 4);
    Put(&b, offset, 4);
    Put(&b, 40, 4);
    Put(&b, w, 4);
    // A positive height means the rows are stored from the bottom up.
    Put(&b, h, 4);
    Put(&b, 1, 2);
    Put(&b, bpp, 2);
    Put(&b, compression, 4);
    Put(&b, dataSize, 4);
    Put(&b, 2835, 4);
    Put(&b, 2835, 4);
    Put(&b, colours, 4);
    Put(&b, 0, 4);
    // A grey ramp: entry 5 becomes the bytes 05 05 05 00.
    for (int i = 0; i < colours; ++i) Put(&b, i * 0x010101u, 4);
    return b;
}

Bytes EncodeBmp24(int w, int h) {
    const Bytes rgb = PhotoRgb(w, h, 3);
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a pitch of 16.
    const int pitch = (w * 3 + 3) & ~3;
    Bytes b = BmpHeader(w, h, 24, 0, pitch * h, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // BMP keeps blue first.
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
        b.resize(b.size() + pitch - w * 3, 0);
    }
    return b;
}

// Flat bands of colour (what RLE is used for): runs of 1..64 pixels.
Bytes EncodeBmpRle8(int w, int h) {
    Bytes data;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            // On row 0 the runs start 1, 8, 64. A run is at least 1, which moves x forward and
            // keeps the count byte from being 0, the RLE8 escape.
            int run = 1 + ((x * 7 + y * 3) % 64);
            if (run > w - x) run = w - x;
            data.push_back(static_cast<uint8_t>(run));
            // The colour index is taken once, at the start of the run, and holds for all of it.
            data.push_back(static_cast<uint8_t>((x / 16 + y / 8) & 255));
            x += run;
        }
        // The pair 0, 0 ends a row; 0, 1 after the last row ends the bitmap.
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    // The header holds the compressed size, so it can only be made once the data is complete.
    Bytes b = BmpHeader(w, h, 8, 1, static_cast<uint32_t>(data.size()), 256);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes EncodeTgaRle(int w, int h) {
    // Image type 10 is run-length coded true colour. The 0x20 in the descriptor below puts the
    // origin at the top left, so rows are written from the top down.
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put(&b, w, 2);
    Put(&b, h, 2);
    b.insert(b.end(), {24, 0x20});
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            int run = 1 + ((x * 5 + y) % 32);
            // Cutting the run here keeps packets from crossing a row.
            if (run > w - x) run = w - x;
            if ((x / 32 + y) & 1) {  // a run packet
                // The packet byte holds the length less one, with the high bit marking a run. Five
                // pixels give 0x84 and one colour as a run, or 0x04 and five colours as a raw
                // packet.
                b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                b.insert(b.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90});
            } else {  // a raw packet
                b.push_back(static_cast<uint8_t>(run - 1));
                for (int k = 0; k < run; ++k)
                    b.insert(b.end(), {static_cast<uint8_t>(x + k), static_cast<uint8_t>(y), 30});
            }
            x += run;
        }
    }
    return b;
}

// ------------------------------------------------------------ decoders

// Decodes with the engine; width * height, or -1.
int64_t DecodeOurs(const Bytes& file) {
    ReaderStream s;
    if (ReaderStreamOpenMemory(&s, file.data(), static_cast<int64_t>(file.size())) != 0) return -1;
    GraphImage image;
    const int result = DecodeImage(&s, &image);
    // Closed before the result is looked at, so a failed decode releases the stream too.
    ReaderStreamClose(&s);
    if (result != 0) return -1;
    const int64_t n = static_cast<int64_t>(image.width) * image.height;
    FreeGraphImage(&image);
    return n;
}

int64_t DecodeSdl(const Bytes& file, const char* type) {
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    // The argument 1 makes SDL2_image close rw, also when loading fails.
    SDL_Surface* s = type ? IMG_LoadTyped_RW(rw, 1, type) : IMG_Load_RW(rw, 1);
    if (!s) return -1;
    const int64_t n = static_cast<int64_t>(s->w) * s->h;
    SDL_FreeSurface(s);
    return n;
}

int64_t DecodeStb(const Bytes& file) {
    int w, h, n;
    // The final 0 keeps the file's own channel count, so no conversion is timed.
    stbi_uc* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
    if (!p) return -1;
    stbi_image_free(p);
    return static_cast<int64_t>(w) * h;
}

// True when the engine and SDL2_image give the same 8-bit colour for every
// pixel (alpha too where both keep it), so that the pair times the same work.
bool SameAsSdl(const Bytes& file, const char* type) {
    ReaderStream s;
    if (ReaderStreamOpenMemory(&s, file.data(), static_cast<int64_t>(file.size())) != 0)
        return false;
    GraphImage image;
    const int result = DecodeImage(&s, &image);
    ReaderStreamClose(&s);
    if (result != 0) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    SDL_Surface* loaded = type ? IMG_LoadTyped_RW(rw, 1, type) : IMG_Load_RW(rw, 1);
    // Both surfaces may be null here; same is then false, the loops are skipped, and
    // SDL_FreeSurface accepts null.
    SDL_Surface* rgba = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0)
                               : nullptr;  // red, green, blue, alpha bytes
    bool same = rgba && rgba->w == image.width && rgba->h == image.height;
    const bool alpha = image.format.alphaWidth != 0 && loaded && loaded->format->Amask != 0;
    for (int y = 0; same && y < image.height; ++y)
        for (int x = 0; same && x < image.width; ++x) {
            uint8_t ours[4];
            GraphImagePixelRgba(&image, x, y, ours);
            // Rows are stepped by the surface's pitch, which may be larger than 4 * width.
            const uint8_t* theirs = static_cast<const uint8_t*>(rgba->pixels) +
                                    static_cast<int64_t>(y) * rgba->pitch + 4 * x;
            same = memcmp(ours, theirs, alpha ? 4 : 3) == 0;
        }
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(loaded);
    FreeGraphImage(&image);
    return same;
}

enum class Peer { kOurs, kSdl, kStb };

struct Case {
    const char* name;
    // Takes only a size, which is why the three PNG kinds have wrappers that fix the colour type.
    Bytes (*make)(int w, int h);
    int w, h;             // full size; QV_BENCH_SMALL divides both by 8
    const char* sdlType;  // for formats SDL2_image cannot tell by content
    bool stb;             // stb_image reads the format
};

Bytes MakePngRgb(int w, int h) {
    return EncodePng(w, h, 2);
}
Bytes MakePngRgba(int w, int h) {
    return EncodePng(w, h, 6);
}
Bytes MakePngPalette(int w, int h) {
    return EncodePng(w, h, 3);
}

const Case kCases[] = {
    {"decode_jpeg_photo", EncodeJpeg, 640, 480, nullptr, true},
    {"decode_jpeg_2048", EncodeJpeg, 2048, 2048, nullptr, true},
    {"decode_png_rgb", MakePngRgb, 640, 480, nullptr, true},
    {"decode_png_rgba", MakePngRgba, 640, 480, nullptr, true},
    {"decode_png_palette", MakePngPalette, 640, 480, nullptr, true},
    {"decode_bmp24", EncodeBmp24, 640, 480, nullptr, true},
    {"decode_bmp_rle8", EncodeBmpRle8, 640, 480, nullptr, false},  // stb_image has no RLE BMP
    {"decode_tga_rle", EncodeTgaRle, 640, 480, "TGA", true},
};

void Run(benchmark::State& state, const Case* c, Peer peer) {
    // 640x480 becomes 80x60 and 2048x2048 becomes 256x256.
    const int div = Small() ? 8 : 1;
    const int w = c->w / div, h = c->h / div;
    const Bytes file = c->make(w, h);
    // Returns the pixel count, or -1 on failure. Each call also releases the picture, so that is
    // part of the time.
    auto decode = [&]() -> int64_t {
        switch (peer) {
            case Peer::kOurs:
                return DecodeOurs(file);
            case Peer::kSdl:
                return DecodeSdl(file, c->sdlType);
            default:
                return DecodeStb(file);
        }
    };
    // Every side must decode the whole picture before it is timed.
    if (decode() != static_cast<int64_t>(w) * h) {
        state.SkipWithError("decoding failed or gave another size");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decode());
    // Checked after timing: the check's large blocks change the heap the
    // timed loop would otherwise start from.
    if (peer == Peer::kOurs && !SameAsSdl(file, c->sdlType)) {
        state.SkipWithError("pixels differ from SDL2_image's");
        return;
    }
    // Items are decoded pixels; bytes are those of the compressed file, so the byte rate is not
    // comparable between formats.
    state.SetItemsProcessed(state.iterations() * w * h);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

int RegisterAll() {
    for (const Case& c : kCases) {
        // The address of c stays valid until the benchmarks run because kCases is a static array;
        // a copy made in the loop would not.
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), Run, &c, Peer::kOurs);
        benchmark::RegisterBenchmark((std::string(c.name) + "/sdl2_image").c_str(), Run, &c,
                                     Peer::kSdl);
        if (c.stb)
            benchmark::RegisterBenchmark((std::string(c.name) + "/stb_image").c_str(), Run, &c,
                                         Peer::kStb);
    }
    return 0;
}

// Exists for its initialiser, which registers the cases before main starts; the value is not read.
const int kRegistered = RegisterAll();

}  // namespace
