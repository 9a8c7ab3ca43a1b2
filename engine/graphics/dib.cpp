// Images as device-independent bitmaps: the bitmap form of a GraphImage,
// bitmaps loaded from image files, and bitmaps made from described bits.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

namespace {

// Converts between the engine's GraphImage pixels and platform bitmaps, using only two layouts,
// 8-bit palette and 24-bit BGR. ImageToDIB describes an image as a header plus bits, borrowing the
// image's own pixels when their layout already fits. CreateDIBGraph and MakeDIBFromBits create a
// bitmap section and let BmpSetBits fill it from a described source. BitmapAsGraphImage goes the
// other way and views a bitmap's bits as an image. The headers built here carry a negated height,
// which marks rows as stored top to bottom, so callers pass a positive height.
void FillHeader(BmpInfoHeader* h, int width, int height, int bitCount) {
    memset(h, 0, sizeof *h);
    h->size = sizeof(BmpInfoHeader);
    h->width = width;
    h->height = -height;
    h->planes = 1;
    h->bitCount = static_cast<uint16_t>(bitCount);
    h->compression = kBmpRgb;
}

bool IsPalette8(const ColorFormat& f) {
    return f.bitDepth == 8 && f.bytesPerPixel == 1;
}

// The masks are compared as well as the depth, because 24-bit pixels with red and blue swapped
// must still go through ConvertPixels.
bool IsBgr24(const ColorFormat& f) {
    return f.bitDepth == 24 && f.bytesPerPixel == 3 && f.redMask == 0xFF0000 &&
           f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// A buffer of rows bytes x height; null when the size is out of range.
void* AllocRows(int64_t pitch, int height) {
    const int64_t size = pitch * height;
    if (pitch <= 0 || height <= 0 || size > kImageMaxBytes) return nullptr;
    return EngineAlloc(static_cast<size_t>(size), "QvGraphics", __LINE__);
}

// Copies only rowBytes of each row, so padding at the end of a destination row is not written.
void CopyRows(void* dst, int64_t dstPitch, const void* src, int64_t srcPitch, int64_t rowBytes,
              int height) {
    for (int y = 0; y < height; ++y)
        memcpy(static_cast<uint8_t*>(dst) + y * dstPitch,
               static_cast<const uint8_t*>(src) + y * srcPitch, static_cast<size_t>(rowBytes));
}

}  // namespace

// The result tells who owns *bits: 0 means it points into image->pixels and lasts only as long as
// they do, 1 means a new buffer the caller must release with EngineFree, and -1 means failure with
// *bits null.
int ImageToDIB(const GraphImage* image, BmpInfo* info, void** bits, int forceCopy, int force24) {
    *bits = nullptr;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0 || !image->pixels) return -1;
    memset(info, 0, sizeof *info);
    if (IsPalette8(image->format) && !force24) {
        FillHeader(&info->header, w, h, 8);
        memcpy(info->colors, image->palette, sizeof info->colors);
        // DIB rows are padded to a multiple of 4 bytes: a width of 5 gives (5 + 3) & ~3 = 8.
        const int64_t pitch = (static_cast<int64_t>(w) + 3) & ~int64_t{3};
        // The header has no field for the pitch, so the pixels can be lent out only if their pitch
        // equals the padded one.
        if (!forceCopy && pitch == image->pitch) {
            *bits = image->pixels;
            return 0;
        }
        void* out = AllocRows(pitch, h);
        if (!out) return -1;
        CopyRows(out, pitch, image->pixels, image->pitch, w, h);
        *bits = out;
        return 1;
    }
    FillHeader(&info->header, w, h, 24);
    // For a width of 5 this is (15 + 3) & ~3 = 16, one byte of padding.
    const int64_t pitch = (static_cast<int64_t>(w) * 3 + 3) & ~int64_t{3};
    // A forced copy of an image already in BGR order also takes this path, so the code further
    // down handles only unforced BGR images.
    if (!IsBgr24(image->format) || forceCopy) {
        void* out = AllocRows(pitch, h);
        if (!out) return -1;
        ColorFormat rgb24;
        SetRgb24Format(&rgb24);
        // The palette as the palette format's masks lay it out: 0x00RRGGBB.
        uint32_t pal[256];
        for (int i = 0; i < 256; ++i)
            pal[i] = static_cast<uint32_t>(image->palette[i][2]) << 16 |
                     static_cast<uint32_t>(image->palette[i][1]) << 8 | image->palette[i][0];
        const QvRect all = {0, 0, w, h};
        if (ConvertPixels(out, static_cast<int>(pitch), &rgb24, image->pixels, image->pitch,
                          &image->format, pal, nullptr, 0, nullptr, nullptr, 0, 0, &all, 0, 0, 0, 0,
                          0, 0, 0) < 0) {
            EngineFree(out);
            return -1;
        }
        *bits = out;
        return 1;
    }
    if (pitch != image->pitch) {
        void* out = AllocRows(pitch, h);
        if (!out) return -1;
        CopyRows(out, pitch, image->pixels, image->pitch, static_cast<int64_t>(w) * 3, h);
        *bits = out;
        return 1;
    }
    *bits = image->pixels;
    return 0;
}

PlatBitmap* CreateDIBGraph(const char* path) {
    void* loadedInfo = nullptr;
    void* loadedBits = nullptr;
    if (LoadGraphImage(path, nullptr, 0, 0, 1, nullptr, &loadedInfo, &loadedBits) != 0)
        return nullptr;
    const auto* src = static_cast<const BmpInfo*>(loadedInfo);
    auto* info = static_cast<BmpInfo*>(EngineAllocZero(sizeof(BmpInfo), "QvGraphics", __LINE__));
    if (!info) {
        EngineFree(loadedInfo);
        EngineFree(loadedBits);
        LogAdd("メモリの確保に失敗しました in CreateDIBGraph \n");
        return nullptr;
    }
    // FillHeader negates the height itself, so -480 and 480 both have to arrive as 480.
    const int height = src->header.height < 0 ? -src->header.height : src->header.height;
    // An 8-bit source keeps its palette; every other depth becomes a 24-bit section.
    const int eight = src->header.bitCount == 8;
    FillHeader(&info->header, src->header.width, height, eight ? 8 : 24);
    if (eight) memcpy(info->colors, src->colors, sizeof info->colors);
    void* bits = nullptr;
    PlatBitmap* bitmap = BmpCreateSection(info, &bits);
    if (!bitmap) {
        LogAdd("ＤＩＢの作成に失敗しました3\n");
    } else if (!bits) {
        LogAdd("ＤＩＢの作成に失敗しました2\n");
        BmpDelete(bitmap);
        bitmap = nullptr;
    } else {
        BmpSetBits(bitmap, src, loadedBits);
    }
    // src points into loadedInfo, so these releases must stay after BmpSetBits.
    EngineFree(info);
    EngineFree(loadedInfo);
    EngineFree(loadedBits);
    return bitmap;
}

PlatBitmap* MakeDIBFromBits(const BmpInfo* info, const void* bits) {
    if (!info || !bits) return nullptr;
    BmpInfo target;
    const int height = info->header.height < 0 ? -info->header.height : info->header.height;
    // The target is 24-bit whatever the source depth, so its colour table is not filled in.
    FillHeader(&target.header, info->header.width, height, 24);
    void* pixels = nullptr;
    PlatBitmap* bitmap = BmpCreateSection(&target, &pixels);
    if (!bitmap) return nullptr;
    if (!pixels) {
        BmpDelete(bitmap);
        return nullptr;
    }
    BmpSetBits(bitmap, info, bits);
    return bitmap;
}

// The image borrows the bitmap's bits, so the bitmap must outlive it. On failure out is left
// untouched.
int BitmapAsGraphImage(const PlatBitmap* bitmap, GraphImage* out) {
    BmpObject o;
    if (BmpDescribe(bitmap, &o) != 0 || !o.bits) return -1;
    memset(out, 0, sizeof *out);
    if (o.bitCount == 8) {
        SetPaletteFormat(&out->format);
        memcpy(out->palette, o.palette, sizeof out->palette);
        // Clears the fourth byte of each entry, leaving just the three colour bytes.
        for (auto& entry : out->palette) entry[3] = 0;
    } else {
        // Any depth other than 8 is described as 24-bit, which matches the sections created above.
        SetRgb24Format(&out->format);
    }
    out->width = o.width;
    out->height = o.height;
    out->pitch = o.pitch;
    out->pixels = o.bits;
    return 0;
}
