// MEMIMG records: creation, views, release, fills, the run table, and
// loading from and copying to decoded images.
#include "memimg/memimg.h"

#include <cstring>

#include "core/memory.h"
#include "memimg/graph_image.h"
#include "memimg/memimg_local.h"

namespace {

// Also sets the spare room in the allocation: moving the first line up to a boundary takes at most
// 63 bytes.
constexpr uintptr_t kPixelAlign = 64;

// The layouts shared by all images, filled on the first MemImgFormat call. The two-entry arrays
// are indexed by the pixel kind itself, so KIND_COLOR16 and KIND_COLOR32 must stay 0 and 1.
struct FormatSet {
    int built = 0;
    ColorFormat plain[2], alpha[2], paletted[2], gray, depth;
};
FormatSet g_formats;

void BuildFormats() {
    MakeColorFormat(&g_formats.plain[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    // A 16-bit image with alpha uses four bytes per pixel: 5-6-5 colour in the low half and eight
    // alpha bits above it. BytesPerPixel must agree with this.
    MakeColorFormat(&g_formats.alpha[0], 32, 0xF800, 0x07E0, 0x001F, 0x00FF0000u);
    // The depth describes the stored index, while the masks describe the palette entry it leads
    // to. ConvertPixels applies them after the lookup.
    MakeColorFormat(&g_formats.paletted[0], 8, 0xF800, 0x07E0, 0x001F, 0);
    MakeColorFormat(&g_formats.plain[1], 32, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    MakeColorFormat(&g_formats.alpha[1], 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
    MakeColorFormat(&g_formats.paletted[1], 8, 0xFF0000u, 0xFF00u, 0xFFu, 0);
    // Grey and depth images hold one value; every channel is that value.
    ColorFormat* one[2] = {&g_formats.gray, &g_formats.depth};
    for (int i = 0; i < 2; ++i) {
        ColorFormat* f = one[i];
        memset(f, 0, sizeof *f);
        const int bits = i == 0 ? 8 : 16;
        const uint32_t mask = i == 0 ? 0xFFu : 0xFFFFu;
        f->bitDepth = static_cast<uint16_t>(bits);
        f->bytesPerPixel = static_cast<uint16_t>(bits / 8);
        f->redWidth = f->greenWidth = f->blueWidth = f->alphaWidth = static_cast<uint8_t>(bits);
        // Because alpha covers the same bits as the colours, ConvertPixels can clear the colours
        // and still store the value through alpha.
        f->redMask = f->greenMask = f->blueMask = f->alphaMask = mask;
        FinishColorFormat(f);
    }
    g_formats.built = 1;
}

// Must match the depths in BuildFormats, since CreateMemImg sizes the buffer from this result
// while pixel access uses the format's own count. A palette takes precedence over alpha.
int BytesPerPixel(int kind, int paletted, int hasAlpha) {
    if (paletted) return 1;
    switch (kind) {
        case KIND_COLOR16:
            return hasAlpha ? 4 : 2;
        case KIND_COLOR32:
            return 4;
        case KIND_GRAY8:
            return 1;
        case KIND_DEPTH16:
            return 2;
        default:
            return 0;
    }
}

// The rectangle {x, y, x + w, y + h} cut to {0, 0, width, height}; the
// offsets say how far its corner moved. Returns 0 when nothing is left.
int CutToImage(int64_t x, int64_t y, int64_t w, int64_t h, int width, int height, int64_t* outX,
               int64_t* outY, int64_t* outW, int64_t* outH) {
    // The sums are made in 64 bits, so int arguments near their limits cannot wrap. The outputs
    // are the cut rectangle itself: x -5 and w 20 on width 10 give corner 0 and width 10. They
    // stay untouched when 0 is returned, and may be the same variables as the inputs, which are
    // passed by value.
    int64_t l = x, t = y, r = x + w, b = y + h;
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > width) r = width;
    if (b > height) b = height;
    if (r <= l || b <= t) return 0;
    *outX = l;
    *outY = t;
    *outW = r - l;
    *outH = b - t;
    return 1;
}

}  // namespace

// The result points into the shared table, so it must be neither changed nor freed. A palette wins
// over alpha, and an unknown kind gives null.
const ColorFormat* MemImgFormat(int kind, int hasAlpha, int paletted) {
    if (!g_formats.built) BuildFormats();
    switch (kind) {
        case KIND_COLOR16:
        case KIND_COLOR32:
            if (paletted) return &g_formats.paletted[kind];
            return hasAlpha ? &g_formats.alpha[kind] : &g_formats.plain[kind];
        case KIND_GRAY8:
            return &g_formats.gray;
        case KIND_DEPTH16:
            return &g_formats.depth;
        default:
            return nullptr;
    }
}

// Reads initMark, pixels and runCodes before setting them, so the caller must have cleared the
// record or filled those fields on purpose. A pitch of -1 asks for one to be chosen. Returns 0, or
// -1 with initMark left unset, so that FreeMemImg ignores the failed record.
int CreateMemImg(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int kind,
                 int paletted, int hasAlpha, int withRuns) {
    // Creating over a live image would lose track of the buffers it owns.
    if (img->initMark == MEMIMG_MARK) return -1;
    if (kind < KIND_COLOR16 || kind > KIND_DEPTH16) return -1;
    if (paletted) hasAlpha = 0;
    if (kind == KIND_GRAY8 || kind == KIND_DEPTH16) paletted = hasAlpha = 0;
    paletted = paletted ? 1 : 0;
    hasAlpha = hasAlpha ? 1 : 0;
    const int bpp = BytesPerPixel(kind, paletted, hasAlpha);
    // Sizes that cannot be addressed with int offsets, and a requested pitch
    // shorter than a line, would let every later write run past the buffer.
    if (width < 0 || height < 0) return -1;
    const int64_t lineBytes = static_cast<int64_t>(bpp) * width;
    // This limit also keeps the rounding below within int: 0x7FFFFFF0 plus 15, rounded down to a
    // multiple of 16, is 0x7FFFFFF0 again.
    if (lineBytes > 0x7FFFFFF0) return -1;
    if (pitch != -1 && pitch < lineBytes) return -1;
    // Rounds a chosen pitch up to a multiple of 16, so a 20-byte line gets 32. A requested pitch
    // is used unchanged.
    const int64_t chosen = pitch == -1 ? (lineBytes + 15) & ~int64_t{15} : pitch;
    if (chosen * height > 0x7FFFFFFF) return -1;
    if (withRuns && static_cast<int64_t>(width + 5) * height > 0x7FFFFFFF) return -1;

    img->width = width;
    img->height = height;
    img->colorKey = colorKey;
    img->pixelKind = kind;
    img->paletted = paletted;
    img->hasAlpha = hasAlpha;
    img->runsValid = 0;
    img->palette = img->paletteStore;

    // Finds the smallest power of two that holds n, and keeps its exponent only if it equals the
    // pitch. A 250-byte line gets pitch 256 and shift 8; a 400-byte line keeps pitch 400 against
    // 512, so the shift is -1.
    const int64_t n = pitch == -1 ? lineBytes : pitch;
    int k = 0;
    while ((int64_t{1} << k) < n) ++k;
    img->pitch = static_cast<int>(chosen);
    img->pitchShift = (int64_t{1} << k) == chosen ? k : -1;
    img->format = MemImgFormat(kind, hasAlpha, paletted);

    // Pixels already set by the caller are borrowed: they must hold pitch times height bytes, and
    // FreeMemImg leaves them alone.
    if (!img->pixels) {
        // The first line starts on a cache line, so a narrow sprite's lines
        // each touch as few lines as their length allows.
        img->pixelBlock = EngineAlloc(static_cast<size_t>(chosen * height) + kPixelAlign - 1,
                                      "QvDraw", __LINE__);
        if (!img->pixelBlock) return -1;
        const uintptr_t a = reinterpret_cast<uintptr_t>(img->pixelBlock);
        // An address 10 past a boundary moves up by 54. The outer remainder keeps an aligned
        // address where it is; a move of 64 would exceed the 63 spare bytes. The untouched
        // pixelBlock stays recorded because that is the pointer to free.
        img->pixels = static_cast<uint8_t*>(img->pixelBlock) +
                      ((kPixelAlign - a % kPixelAlign) % kPixelAlign);
        img->borrowedPixels = 0;
    } else {
        img->pixelBlock = nullptr;
        img->borrowedPixels = 1;
    }
    if (withRuns && kind != KIND_GRAY8 && !img->runCodes) {
        // A line needs at most one code per pixel plus its RUN_END, which width + 5 covers.
        img->runCodes = static_cast<uint8_t*>(
            EngineAlloc(static_cast<size_t>(width + 5) * height, "QvDraw", __LINE__));
        if (!img->runCodes) {
            // Takes back only what this call allocated; borrowed pixels still belong to the
            // caller.
            if (!img->borrowedPixels) {
                EngineFree(img->pixelBlock);
                img->pixels = img->pixelBlock = nullptr;
            }
            return -1;
        }
    }
    // Set last, so the mark is never present on a record whose buffers are incomplete.
    img->initMark = MEMIMG_MARK;
    return 0;
}

// Clears the whole record first, so it must not be used on an image that still owns buffers. A
// kind of -1 follows the screen: depth 16 gives KIND_COLOR16, any other depth KIND_COLOR32.
int CreateScreenMemImg(MEMIMG* img, int width, int height, int kind, int screenDepth) {
    memset(img, 0, sizeof *img);
    if (kind == -1) kind = screenDepth == 16 ? KIND_COLOR16 : KIND_COLOR32;
    return CreateMemImg(img, width, height, -1, 0, kind, 0, 0, 0);
}

// Clears the record like CreateScreenMemImg, so an earlier image in it must be freed beforehand.
int CreateDepthMemImg(MEMIMG* img, int width, int height) {
    memset(img, 0, sizeof *img);
    return CreateMemImg(img, width, height, -1, 0, KIND_DEPTH16, 0, 0, 0);
}

// Makes a window onto the pixels and palette of src, which must therefore outlive the view. The
// rectangle is not checked, so the caller must keep it inside src.
void MakeSubMemImg(MEMIMG* view, const MEMIMG* src, int x, int y, int w, int h) {
    view->initMark = MEMIMG_MARK;
    view->width = w;
    view->height = h;
    view->pitch = src->pitch;
    view->pitchShift = src->pitchShift;
    view->format = src->format;
    view->colorKey = src->colorKey;
    view->pixelKind = src->pixelKind;
    view->paletted = src->paletted;
    view->paletteCount = src->paletteCount;
    view->hasAlpha = src->hasAlpha;
    view->runsValid = 0;
    view->borrowedPixels = 0;
    view->palette = src->palette;
    view->pixelBlock = nullptr;
    // The source's pitch is kept, so stepping a line in the view steps a line in the source. With
    // four-byte pixels and pitch 64, corner 3, 2 starts 12 + 128 = 140 bytes in.
    view->pixels = static_cast<uint8_t*>(src->pixels) +
                   static_cast<ptrdiff_t>(x) * src->format->bytesPerPixel +
                   static_cast<ptrdiff_t>(y) * src->pitch;
    view->runCodes = nullptr;
    view->runsKey = 0;
    view->runCount = 0;
}

// Clearing the mark makes a second call do nothing. The run table is freed even if it was supplied
// before CreateMemImg, unlike borrowed pixels, so a supplied table must come from EngineAlloc.
void FreeMemImg(MEMIMG* img) {
    if (img->initMark != MEMIMG_MARK) return;
    if (!img->borrowedPixels) EngineFree(img->pixelBlock);
    EngineFree(img->runCodes);
    img->pixels = img->pixelBlock = nullptr;
    img->runCodes = nullptr;
    img->initMark = 0;
}

int MemImgHasPixels(const MEMIMG* img) {
    return img->pixels ? 1 : 0;
}

// The value is a raw pixel in the image's own layout, or an index for a paletted image, not a
// general RGB colour. A null rect means the whole image; a rect that is empty after cutting
// changes nothing.
void FillMemImg(MEMIMG* img, const QvRect* rect, uint32_t value) {
    QvRect area = {0, 0, img->width, img->height};
    QvRect r = area;
    if (rect) {
        r = *rect;
        ClampRectToArea(&r, &area);
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int bpp = img->format->bytesPerPixel;
    // A value of one repeated byte (black, white, zero alpha) is set a line
    // at a time.
    const uint8_t low = static_cast<uint8_t>(value);
    // Compares the value with its low byte repeated: 0xFFFF equals 0xFF * 0x101 and takes the
    // memset path, while 0xF800 has low byte 0 and is written pixel by pixel.
    const bool oneByte = bpp == 1 || (bpp == 2 && (value & 0xFFFF) == low * 0x101u) ||
                         (bpp == 4 && value == low * 0x01010101u);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* line = MemImgLine(img, y) + static_cast<ptrdiff_t>(r.left) * bpp;
        if (oneByte) {
            memset(line, low, static_cast<size_t>(w) * bpp);
        } else if (bpp == 1) {
            memset(line, static_cast<int>(value & 0xFF), static_cast<size_t>(w));
        } else if (bpp == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            for (int i = 0; i < w; ++i) memcpy(line + 2 * i, &v, 2);
        } else if (bpp == 4) {
            for (int i = 0; i < w; ++i) memcpy(line + 4 * i, &value, 4);
        }
    }
    MemImgPixelsChanged(img);
}

// Encodes each line separately as bytes holding a run's class and its length minus one, closed by
// RUN_END. Does nothing without a table or pixels, or for grey and depth images.
void RebuildMemImgRuns(MEMIMG* img) {
    if (!img->runCodes || img->pixels == nullptr) return;
    if (img->pixelKind != KIND_COLOR16 && img->pixelKind != KIND_COLOR32) return;
    uint8_t* out = img->runCodes;
    const int bpp = img->format->bytesPerPixel;
    const uint8_t* first = out;
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* line = MemImgLine(img, y);
        int runClass = -1, runLen = 0;
        // Goes one step past the last pixel, where class -1 differs from any open run and so
        // forces it out.
        for (int x = 0; x <= img->width; ++x) {
            int c = -1;
            if (x < img->width) c = RunClassOf(img, line + static_cast<ptrdiff_t>(x) * bpp);
            // A run stops at 64 because its length minus one must fit in six bits, below the class
            // bits. A line of 70 equal pixels gives codes for 64 and 6, stored as 63 and 5.
            if (c != runClass || runLen == 64) {
                if (runLen > 0) *out++ = static_cast<uint8_t>(runClass | (runLen - 1));
                runClass = c;
                runLen = 0;
            }
            ++runLen;
        }
        *out++ = RUN_END;
    }
    // Subtracts the one RUN_END per line, leaving the number of runs alone.
    img->runCount = static_cast<int>(out - first) - img->height;
    // Records the key that was current during the build, so a later change of colorKey can be
    // noticed.
    img->runsKey = img->colorKey;
    img->runsValid = 1;
}

void MemImgPixelsChanged(MEMIMG* img) {
    // A run table that no longer matches the pixels would make transparent
    // draws skip or copy the wrong pixels. It is built again when the image
    // is next drawn with its key, not here: a draw into a large image must
    // cost what it draws, not what the image holds.
    img->runsValid = 0;
}

// Widens each entry to 32 bits without changing its layout, so the masks of the image's format
// still fit when ConvertPixels looks a pixel up.
void MemImgPaletteValues(const MEMIMG* img, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i) {
        if (img->pixelKind == KIND_COLOR16) {
            uint16_t v;
            memcpy(&v, static_cast<const uint8_t*>(img->palette) + 2 * i, 2);
            out[i] = v;
        } else {
            memcpy(&out[i], static_cast<const uint8_t*>(img->palette) + 4 * i, 4);
        }
    }
}

uint32_t MemImgKeyAsRgb(const MEMIMG* img) {
    // Converters compare keys as 0x00RRGGBB colours; a 5-6-5 key is widened
    // so that truncating it back gives the same 5-6-5 value.
    if (img->pixelKind != KIND_COLOR16 || img->paletted) return img->colorKey;
    const uint32_t k = img->colorKey;
    // Green 0x07E0 becomes 0x00FC00, and its top six bits are 63 again.
    return ((k >> 11) & 0x1F) << 19 | ((k >> 5) & 0x3F) << 10 | (k & 0x1F) << 3;
}

static void GraphImagePalette(const GraphImage* image, uint32_t out[256]) {
    // The stored order blue, green, red, 0 reads as 0x00RRGGBB on a little-endian processor.
    for (int i = 0; i < 256; ++i) memcpy(&out[i], image->palette[i], 4);
}

// Cuts the rectangle to the picture and then to the destination, converts the pixels, and brings
// the palette and run table up to date. Returns -1 if nothing is left to load.
int LoadMemImgFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, MEMIMG* img,
                             int x, int y, int w, int h, int dstX, int dstY) {
    // Loads trust their callers for positions in the original; here the
    // rectangle is cut to both images so a wrong one cannot write outside.
    int64_t sx, sy, cw, ch;
    if (!CutToImage(x, y, w, h, image->width, image->height, &sx, &sy, &cw, &ch)) return -1;
    int64_t dx = dstX + (sx - x), dy = dstY + (sy - y), dw, dh;
    if (!CutToImage(dx, dy, cw, ch, img->width, img->height, &dx, &dy, &dw, &dh)) return -1;
    // Moves the source by whatever the second cut removed. With x -4, w 20 and dstX -10 on large
    // enough images, the first cut gives source 0 and destination -6; the second moves the
    // destination to 0, so the source starts at 6.
    sx += dx - (dstX + (sx - x));
    sy += dy - (dstY + (sy - y));
    if (alphaImage) {
        int64_t ax, ay, aw, ah;
        // The alpha picture must cover the entire cut rectangle, because ConvertPixels reads it at
        // the same coordinates without a bounds check. Otherwise it is dropped and the load goes
        // on without it.
        if (!CutToImage(sx, sy, dw, dh, alphaImage->width, alphaImage->height, &ax, &ay, &aw,
                        &ah) ||
            ax != sx || ay != sy || aw != dw || ah != dh)
            alphaImage = nullptr;
    }
    const QvRect src = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + dw),
                        static_cast<int>(sy + dh)};
    uint32_t pal[256], alphaPal[256];
    GraphImagePalette(image, pal);

    if (img->pixelKind == KIND_GRAY8 || img->pixelKind == KIND_DEPTH16) {
        // The last three flags clear the colours, take the value from red and turn key skipping
        // off. Eight-bit red is widened for depth images, so 0x80 is stored as 0x8080.
        ConvertPixels(img->pixels, img->pitch, img->format, image->pixels, image->pitch,
                      &image->format, pal, nullptr, 0, nullptr, nullptr, static_cast<int>(dx),
                      static_cast<int>(dy), &src, 0, 0, 0, 0, 1, 1, 0);
    } else {
        if (alphaImage) GraphImagePalette(alphaImage, alphaPal);
        // The key is passed every time, but ConvertPixels ignores it unless the destination has
        // alpha that neither picture supplies.
        const int r = ConvertPixels(
            img->pixels, img->pitch, img->format, image->pixels, image->pitch, &image->format, pal,
            alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
            alphaImage ? &alphaImage->format : nullptr, alphaImage ? alphaPal : nullptr,
            static_cast<int>(dx), static_cast<int>(dy), &src, 0, 1, MemImgKeyAsRgb(img), 0, 0, 0,
            0);
        if (r < 0) return r;
        // For a paletted image the result is the highest index in the loaded rectangle, so 15
        // means 16 entries.
        if (!alphaImage && img->paletted) img->paletteCount = r + 1;
    }
    if (img->paletted) {
        uint8_t* pal8 = static_cast<uint8_t*>(img->palette);
        // All 256 entries are replaced even when only part of the image was loaded, so pixels
        // already there take their colours from the new palette.
        for (int i = 0; i < 256; ++i) {
            const uint32_t b = image->palette[i][0], g = image->palette[i][1],
                           r = image->palette[i][2];
            if (img->pixelKind == KIND_COLOR32) {
                const uint32_t v = r << 16 | g << 8 | b;
                memcpy(pal8 + 4 * i, &v, 4);
            } else {
                const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                memcpy(pal8 + 2 * i, &v, 2);
            }
        }
    }
    img->runsValid = 0;
    // The requested size, before cutting, decides whether the table is built now. After a smaller
    // load it stays marked stale.
    if (w == img->width && h == img->height &&
        (img->pixelKind == KIND_COLOR16 || img->pixelKind == KIND_COLOR32) && img->runCodes)
        RebuildMemImgRuns(img);
    return 0;
}

// Copies without key, dithering or blending, converting if the formats differ. A null rect means
// all of src, and a copy that falls outside either image does nothing. Between paletted images
// only the indices move; dst keeps its own palette.
void CopyMemImg(MEMIMG* dst, const MEMIMG* src, const QvRect* rect, int x, int y) {
    QvRect r = rect ? *rect : QvRect{0, 0, src->width, src->height};
    int64_t sx, sy, cw, ch;
    // Widening before the subtraction keeps extreme rectangle edges from overflowing int.
    if (!CutToImage(r.left, r.top, static_cast<int64_t>(r.right) - r.left,
                    static_cast<int64_t>(r.bottom) - r.top, src->width, src->height, &sx, &sy, &cw,
                    &ch))
        return;
    const int64_t wantX = x + (sx - r.left), wantY = y + (sy - r.top);
    int64_t dx, dy, dw, dh;
    if (!CutToImage(wantX, wantY, cw, ch, dst->width, dst->height, &dx, &dy, &dw, &dh)) return;
    // Shifts the source by the amount cut from the destination, so each remaining pixel still
    // lands where the uncut copy would have put it.
    sx += dx - wantX;
    sy += dy - wantY;
    const QvRect s = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + dw),
                      static_cast<int>(sy + dh)};
    uint32_t pal[256];
    if (src->paletted) MemImgPaletteValues(src, pal);
    ConvertPixels(dst->pixels, dst->pitch, dst->format, src->pixels, src->pitch, src->format,
                  src->paletted ? pal : nullptr, nullptr, 0, nullptr, nullptr, static_cast<int>(dx),
                  static_cast<int>(dy), &s, 0, 0, 0, 0, 0, 0, 0);
    MemImgPixelsChanged(dst);
}

namespace {

// One channel of a blended fill, all values 0..255.
int BlendChannel(int mode, int p, int c, int d) {
    switch (mode) {
        case BLEND_NONE:
            return c;
        case BLEND_ALPHA:
            // The difference can be negative: d 200 and c 50 read the row at -150, so the row must
            // accept indices from -255 to 255.
            return d + SignedMulRow(p)[c - d];
        case BLEND_ADD: {
            const int v = d + MulRow(p)[c];
            return v > 255 ? 255 : v;
        }
        case BLEND_SUB: {
            const int v = d - MulRow(p)[c];
            return v < 0 ? 0 : v;
        }
        case BLEND_MUL:
            // Multiplying uses the old pixel to choose the row and ignores p, which is why a zero
            // weight does not end such a fill early.
            return MulRow(d)[c];
        default:
            return d;
    }
}

}  // namespace

// Takes rgb as 0x00RRGGBB whatever the image's depth, and accepts only plain colour images.
// Returns -1 for a refused request, and 0 both when pixels were written and when nothing needed
// doing.
int FillMemImgBlended(MEMIMG* img, const QvRect* rect, uint32_t rgb, const BlitParams& p) {
    if (!img || img->initMark != MEMIMG_MARK || !MemImgHasPixels(img)) return -1;
    if (img->paletted || img->hasAlpha) return -1;
    if (img->pixelKind != KIND_COLOR16 && img->pixelKind != KIND_COLOR32) return -1;
    if (p.blendMode < BLEND_NONE || p.blendMode > BLEND_MUL) return -1;
    // The weight selects a table row, so it is held to 0..255 first.
    const int param = p.blendParam < 0 ? 0 : p.blendParam > 255 ? 255 : p.blendParam;
    // Blending with weight 0 leaves every pixel as it is.
    if (param == 0 && p.blendMode != BLEND_NONE && p.blendMode != BLEND_MUL) return 0;
    QvRect r = rect ? *rect : QvRect{0, 0, img->width, img->height};
    const QvRect whole = {0, 0, img->width, img->height};
    ClampRectToArea(&r, &p.clip);
    // The clip rectangle comes from the caller and may reach past the image, so this second cut is
    // what bounds the writes.
    ClampRectToArea(&r, &whole);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    // Brightness is applied to the fill colour once, before the loops. The bright array runs blue,
    // green, red, hence the reversed indices.
    const int c[3] = {MulRow(p.bright[2])[(rgb >> 16) & 0xFF],
                      MulRow(p.bright[1])[(rgb >> 8) & 0xFF], MulRow(p.bright[0])[rgb & 0xFF]};
    const ColorFormat* f = img->format;
    const uint32_t masks[3] = {f->redMask, f->greenMask, f->blueMask};
    const int shifts[3] = {f->redShift, f->greenShift, f->blueShift};
    const int widths[3] = {f->redWidth, f->greenWidth, f->blueWidth};
    const int bpp = f->bytesPerPixel;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* line = MemImgLine(img, y);
        for (int x = r.left; x < r.right; ++x) {
            uint8_t* px = line + static_cast<ptrdiff_t>(x) * bpp;
            // For two-byte pixels memcpy fills only half of v, so the rest must start at zero.
            uint32_t v = 0;
            memcpy(&v, px, static_cast<size_t>(bpp));
            // Bits outside the three colour masks are carried over unchanged.
            uint32_t out = v & ~(masks[0] | masks[1] | masks[2]);
            for (int k = 0; k < 3; ++k) {
                // Widens with zeros below, so a 5-bit 31 blends as 248. Shifting right again on
                // the way out restores 31 exactly when the blend leaves the value alone.
                const int d = (((v & masks[k]) >> shifts[k]) << (8 - widths[k])) & 0xFF;
                const int n = BlendChannel(p.blendMode, param, c[k], d);
                out |= (static_cast<uint32_t>(n) >> (8 - widths[k]) << shifts[k]) & masks[k];
            }
            memcpy(px, &out, static_cast<size_t>(bpp));
        }
    }
    MemImgPixelsChanged(img);
    return 0;
}

// Fills the whole grey image from the top left corner of src. Five-bit red is stretched to eight
// bits, so 31 becomes 255 and 16 becomes 131.
int MemImgRedToGray(MEMIMG* gray, const MEMIMG* src) {
    if (gray->pixelKind != KIND_GRAY8 || !MemImgHasPixels(gray) || !MemImgHasPixels(src)) return -1;
    if (src->pixelKind != KIND_COLOR16 && src->pixelKind != KIND_COLOR32) return -1;
    // ConvertPixels reads as many columns and rows as the grey image has, without checking that
    // src has them.
    if (src->width < gray->width || src->height < gray->height) return -1;
    uint32_t pal[256];
    if (src->paletted) MemImgPaletteValues(src, pal);
    const QvRect r = {0, 0, gray->width, gray->height};
    // The same flags as a grey image loaded from a picture: colours off,
    // the value taken from red.
    return ConvertPixels(gray->pixels, gray->pitch, gray->format, src->pixels, src->pitch,
                         src->format, src->paletted ? pal : nullptr, nullptr, 0, nullptr, nullptr,
                         0, 0, &r, 0, 0, 0, 0, 1, 1, 0) < 0
               ? -1
               : 0;
}

// Writes into a picture whose format, size and pixels are already set up. Refused or empty
// requests return without any report. The key is a 0x00RRGGBB colour and has an effect only if the
// picture's format has alpha.
void CopyMemImgToImage(GraphImage* image, const MEMIMG* img, int x, int y, int w, int h, int dstX,
                       int dstY, int keyFlag, uint32_t key) {
    if (img->paletted || img->hasAlpha) return;
    if (img->pixelKind != KIND_COLOR16 && img->pixelKind != KIND_COLOR32) return;
    int64_t sx, sy, cw, ch;
    if (!CutToImage(x, y, w, h, img->width, img->height, &sx, &sy, &cw, &ch)) return;
    const int64_t wantX = dstX + (sx - x), wantY = dstY + (sy - y);
    int64_t dx, dy, dw, dh;
    if (!CutToImage(wantX, wantY, cw, ch, image->width, image->height, &dx, &dy, &dw, &dh)) return;
    sx += dx - wantX;
    sy += dy - wantY;
    const QvRect s = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + dw),
                      static_cast<int>(sy + dh)};
    // The palette argument can be null because paletted sources were turned away above. An 8-bit
    // picture is left unchanged, since ConvertPixels accepts only 8-bit sources for it.
    ConvertPixels(image->pixels, image->pitch, &image->format, img->pixels, img->pitch, img->format,
                  nullptr, nullptr, 0, nullptr, nullptr, static_cast<int>(dx), static_cast<int>(dy),
                  &s, 0, keyFlag, key, 0, 0, 0, 0);
}
