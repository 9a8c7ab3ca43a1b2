// Image surfaces: the reference-counted blocks of pixels behind 2D surfaces
// and texture tiles. A 2D surface's pixels are a memory image (formats 10 to
// 13). A texture's are a memory image too, in the engine's own pixels, with
// the device's texture as its copy: written from it whenever a draw needs
// the texture after the pixels changed (the lock, fill and load paths all
// mark it), so the readers and converters of the engine fill textures
// exactly as they fill memory images.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

namespace {

// The part of the texture to write again grows by a rectangle.
void MarkTextureDirty(ImageSurface* s, int left, int top, int right, int bottom) {
    // With the flag clear the stored rectangle is stale, so the first mark replaces it and later
    // ones grow it to the box around both: {0, 0, 10, 10} and then {50, 50, 60, 60} gives {0, 0,
    // 60, 60}. Nothing is clipped here; ImageSurfaceTexture does that.
    if (!s->textureDirty) {
        s->dirtyRect = {left, top, right, bottom};
        s->textureDirty = 1;
        return;
    }
    QvRect& d = s->dirtyRect;
    d = {std::min(d.left, left), std::min(d.top, top), std::max(d.right, right),
         std::max(d.bottom, bottom)};
}
void MarkTextureDirty(ImageSurface* s) {
    MarkTextureDirty(s, 0, 0, s->width, s->height);
}

}  // namespace

// Packs 0xRRGGBB into a pixel of format f by cutting or shifting up each channel to its width.
// With 5-6-5 bits at shifts 11, 5 and 0, 0xFF8040 becomes 31, 32 and 8, so 0xFC08. All alpha bits
// come out set; callers with an alpha of their own mask them off first.
uint32_t MemImgKeyOf(const ColorFormat* f, uint32_t rgb) {
    auto place = [](uint32_t c, int width, int shift) -> uint32_t {
        if (width == 0) return 0;
        return (width >= 8 ? c << (width - 8) : c >> (8 - width)) << shift;
    };
    return place((rgb >> 16) & 0xFF, f->redWidth, f->redShift) |
           place((rgb >> 8) & 0xFF, f->greenWidth, f->greenShift) |
           place(rgb & 0xFF, f->blueWidth, f->blueShift) | f->alphaMask;
}

ImageSurface* FindImageSurface(int handle) {
    return HandleTableFind(g_graphics.run.imageSurfaces, HANDLE_IMAGE_SURFACE, handle);
}

int CreateImageSurface(int refCount, int width, int height, uint32_t colorKeyRgb,
                       const GraphFlags& flags) {
    auto& t = g_graphics.run.imageSurfaces;
    if (t.count >= kImageSurfaceTableSize)
        return LogAdd("サーフェスのデータ数が許容量を越えました。\n");
    // The sides are kept as uint16_t, so 65535 is the largest that survives the casts below.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return LogAdd("メモリイメージの作成に失敗しました\n");
    const int slot = HandleTableFreeSlot(t);
    auto* s = static_cast<ImageSurface*>(
        EngineAllocZero(sizeof(ImageSurface), "QvImageSurface", __LINE__));
    if (!s) return LogAdd("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    s->flags = flags;
    s->width = static_cast<uint16_t>(width);
    s->height = static_cast<uint16_t>(height);
    s->refCount = refCount;
    s->colorKeyRgb = colorKeyRgb & 0xFFFFFF;
    GraphFlags& f = s->flags;
    // The flags are brought into a consistent state before anything is made from them: a texture
    // that is a draw target or has alpha drops the alpha test, and a 2D surface always counts as
    // drawable, which later code must allow for when it reads drawValid.
    if (f.texture) {
        f.systemMemory = 0;
        if (f.drawValid || f.alpha) f.alphaTest = 0;
    } else {
        if (f.alpha) f.systemMemory = 1;
        f.alphaTest = 0;
        f.drawValid = 1;
    }
    // Without device surfaces every image surface is a memory image.
    s->memImgFlag = 1;
    // The record enters the table before it has pixels because RealizeImageSurface looks it up by
    // handle. If that fails, DestroyImageSurface takes back the slot, the record and whatever was
    // already made.
    const int handle = HandleTableInsert(t, HANDLE_IMAGE_SURFACE, slot, s);
    if (RealizeImageSurface(handle) != 0) {
        DestroyImageSurface(handle);
        return -1;
    }
    ApplyImageSurfaceColorKey(handle);
    return handle;
}

// Makes the pixels and, for a texture, its device copy, from the size and flags in the record. A
// surface that already has its image returns 0 untouched; one emptied by DropImageSurfaceObjects
// is built anew, without its old picture.
int RealizeImageSurface(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return -1;
    if (s->memImg.initMark == MEMIMG_MARK) return 0;
    const int kind = s->flags.depth == 16 ? KIND_COLOR16 : KIND_COLOR32;
    const int alpha = s->flags.alpha ? 1 : 0;
    // Gives 10 for 16 bits, 11 for 16 bits with alpha, 12 for 32 bits and 13 for 32 bits with
    // alpha; any depth other than 16 counts as 32. A texture replaces the number below.
    s->formatIndex = 10 + (kind == KIND_COLOR32 ? 2 : 0) + alpha;
    if (s->flags.texture) {
        s->formatIndex = TextureFormatIndexFor(s->flags.drawValid, s->flags.alpha,
                                               s->flags.alphaTest, s->flags.depth);
        const ColorFormat* tf = TextureColorFormatOf(s->formatIndex);
        if (!Device3DReady() || !tf || tf->bitDepth == 0)
            return LogAdd("テクスチャサーフェスの作成に失敗しました\n");
    }
    const int paletted = s->flags.palette ? 1 : 0;
    const uint32_t key =
        paletted ? 0xFFFFu : MemImgKeyOf(MemImgFormat(kind, alpha, 0), s->colorKeyRgb);
    memset(&s->memImg, 0, sizeof s->memImg);
    // Run codes let keyed draws of whole images skip transparent spans; the
    // blitters fall back to plain rows wherever they do not apply.
    const int withRuns = !paletted && !alpha;
    if (CreateMemImg(&s->memImg, s->width, s->height, -1, key, kind, paletted, alpha, withRuns) !=
        0) {
        memset(&s->memImg, 0, sizeof s->memImg);
        return LogAdd("メモリイメージの作成に失敗しました\n");
    }
    if (s->flags.texture) {
        // A keyed texture: neither alpha nor alpha test, the key is alpha 0.
        const int keyed = !s->flags.alpha && !s->flags.alphaTest && !s->flags.drawValid;
        // A draw target's texture comes from the target and goes with it, which is why
        // DropImageSurfaceObjects deletes either the target or the texture, not both.
        if (s->flags.drawValid) {
            s->target = CreateTarget3D(s->width, s->height);
            s->texture = TargetTexture3D(s->target);
        } else {
            s->texture = CreateTexture3D(s->width, s->height, keyed);
        }
        if (!s->texture) {
            FreeMemImg(&s->memImg);
            // Clearing the record also clears its init mark, so a later call does not take the
            // freed image for a finished one.
            memset(&s->memImg, 0, sizeof s->memImg);
            return LogAdd("テクスチャサーフェスの作成に失敗しました\n");
        }
        // The new texture has none of the pixels yet, so the first ImageSurfaceTexture call has to
        // write all of it.
        MarkTextureDirty(s);
    }
    return 0;
}

// Gives the grey image as a device texture, made on first use and rewritten only when the grey
// image has changed. The caller does not own it; it lives until DropImageSurfaceObjects.
uint32_t ImageSurfaceGrayTexture(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !s->texture) return 0;
    // Must be read before ImageSurfaceGrayImage, which sets grayValid itself. Afterwards a grey
    // image made just now would look the same as one the texture was already written from.
    const bool fresh = s->grayValid;
    const MEMIMG* gray = ImageSurfaceGrayImage(handle);
    if (!gray) return 0;
    if (!s->grayTexture) s->grayTexture = CreateTexture3D(s->width, s->height, 0);
    if (!s->grayTexture) return 0;
    if (fresh && s->grayTextureValid) return s->grayTexture;
    uint32_t* row = static_cast<uint32_t*>(
        EngineAlloc(static_cast<size_t>(gray->width) * 4, "QvGraphics", __LINE__));
    if (!row) return 0;
    for (int y = 0; y < gray->height; ++y) {
        const uint8_t* g =
            static_cast<const uint8_t*>(gray->pixels) + static_cast<ptrdiff_t>(y) * gray->pitch;
        // The grey level becomes the alpha of a white pixel: 0x80 gives 0x80FFFFFF.
        for (int x = 0; x < gray->width; ++x) row[x] = static_cast<uint32_t>(g[x]) << 24 | 0xFFFFFF;
        UploadTexture3D(s->grayTexture, 0, y, gray->width, 1, row, gray->width * 4);
    }
    EngineFree(row);
    s->grayTextureValid = 1;
    return s->grayTexture;
}

// Returns the colour texture after writing to it whatever part of the memory image has changed; 0
// when there is none and none can be made. Changes are only marked elsewhere, so a draw must get
// its texture through this call to see them.
uint32_t ImageSurfaceTexture(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return 0;
    if (!s->texture) {
        // A 2D surface drawn by the device gets a texture copy of its
        // pixels, written again where they change. Paletted pictures are
        // drawn in software.
        if (s->flags.texture || s->memImg.paletted || !MemImgHasPixels(&s->memImg) ||
            !Device3DReady())
            return 0;
        s->texture = CreateTexture3D(s->width, s->height, s->flags.alpha ? 0 : 1);
        if (!s->texture) return 0;
        MarkTextureDirty(s);
    }
    if (!s->textureDirty) return s->texture;
    // The engine's pixels as 0xAARRGGBB: each channel's bits on top of its
    // byte (as the screens widen them), alpha from the image's alpha or
    // 255, and 0 where the colour key is.
    const MEMIMG& m = s->memImg;
    const ColorFormat& f = *m.format;
    // The key is alpha 0 for the colour key and the alpha test alike; a 2D
    // surface without alpha is keyed.
    const int keyed = !s->flags.alpha && (!s->flags.drawValid || !s->flags.texture);
    // MemImgKeyOf sets the alpha bits in the key while a pixel may hold anything there, so only
    // the colour bits are compared.
    const uint32_t colourBits = f.redMask | f.greenMask | f.blueMask;
    // Only the part that changed is written.
    const int left = std::max(0, s->dirtyRect.left),
              right = std::min<int>(m.width, s->dirtyRect.right);
    const int top = std::max(0, s->dirtyRect.top),
              bottom = std::min<int>(m.height, s->dirtyRect.bottom);
    // A changed rectangle wholly outside the image leaves nothing to write, and the mark can go.
    if (right <= left || bottom <= top) {
        s->textureDirty = 0;
        return s->texture;
    }
    const int width = right - left;
    // Holds up to 64 rows, so a tall change goes over in bands: 200 rows are sent as 64, 64, 64
    // and 8.
    uint32_t* row = static_cast<uint32_t*>(
        EngineAlloc(static_cast<size_t>(width) * 4 * 64, "QvGraphics", __LINE__));
    // The texture is returned with its older content; the mark stays set, so the next call tries
    // again.
    if (!row) return s->texture;
    // Narrow channels are shifted up and not stretched: 31 in 5 bits becomes 248. MemImgKeyOf
    // shifts down by the same amount, so a colour read back from a target returns to the same
    // bits.
    auto widen = [](uint32_t v, uint32_t mask, int shift, int width) -> uint32_t {
        if (width == 0) return 0;
        const uint32_t c = (v & mask) >> shift;
        return width >= 8 ? c >> (width - 8) : c << (8 - width);
    };
    for (int y0 = top; y0 < bottom; y0 += 64) {
        const int rows = bottom - y0 < 64 ? bottom - y0 : 64;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* src = static_cast<const uint8_t*>(m.pixels) +
                                 static_cast<ptrdiff_t>(y0 + y) * m.pitch +
                                 static_cast<ptrdiff_t>(left) * f.bytesPerPixel;
            uint32_t* dst = row + static_cast<ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                if (f.bytesPerPixel == 2) {
                    uint16_t h;
                    memcpy(&h, src + x * 2, 2);
                    v = h;
                } else {
                    memcpy(&v, src + x * 4, 4);
                }
                // Alpha bits in the format decide first; the key is looked at only when there are
                // none.
                const uint32_t a = f.alphaWidth ? widen(v, f.alphaMask, f.alphaShift, f.alphaWidth)
                                   : keyed && (v & colourBits) == (m.colorKey & colourBits) ? 0
                                                                                            : 255;
                dst[x] = a << 24 | widen(v, f.redMask, f.redShift, f.redWidth) << 16 |
                         widen(v, f.greenMask, f.greenShift, f.greenWidth) << 8 |
                         widen(v, f.blueMask, f.blueShift, f.blueWidth);
            }
        }
        UploadTexture3D(s->texture, left, y0, width, rows, row, width * 4);
    }
    EngineFree(row);
    s->textureDirty = 0;
    return s->texture;
}

// Must follow any write to the pixels that did not go through a lock or a fill. The grey image,
// its texture and the colour texture were all made from the old pixels, so all three are marked
// out of date. The rectangle may reach past the edges.
void ImageSurfaceRectChanged(int handle, int x, int y, int width, int height) {
    if (ImageSurface* s = FindImageSurface(handle)) {
        s->grayValid = 0;
        s->grayTextureValid = 0;
        MarkTextureDirty(s, x, y, x + width, y + height);
        // A draw target is written at once: the device may draw on it next, and a later upload
        // would cover that drawing with the memory pixels.
        if (s->target) ImageSurfaceTexture(handle);
    }
}

void ImageSurfacePixelsChanged(int handle) {
    if (const ImageSurface* s = FindImageSurface(handle))
        ImageSurfaceRectChanged(handle, 0, 0, s->width, s->height);
}

void DropImageSurfaceTexture(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    // A texture surface keeps its texture, since ImageSurfaceTexture makes a missing one only for
    // 2D surfaces.
    if (!s || s->flags.texture || !s->texture) return;
    ReleaseTexture3D(s->texture);
    DeleteTexture3D(s->texture);
    s->texture = 0;
}

// Frees the pixels, the grey image and the device objects but keeps the record, its handle, size
// and flags, so RealizeImageSurface can build the surface again. Drawing on a target that was not
// yet read back is lost.
int DropImageSurfaceObjects(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return -1;
    FreeMemImg(&s->memImg);
    memset(&s->memImg, 0, sizeof s->memImg);
    ReleaseTexture3D(s->texture);
    ReleaseTexture3D(s->grayTexture);
    // The target takes its texture with it, so s->texture is deleted by itself only when there is
    // no target.
    if (s->target)
        DeleteTarget3D(s->target);
    else if (s->texture)
        DeleteTexture3D(s->texture);
    s->target = 0;
    s->texture = 0;
    s->targetDrawn = 0;
    if (s->grayTexture) DeleteTexture3D(s->grayTexture);
    s->grayTexture = 0;
    s->grayTextureValid = 0;
    FreeMemImg(&s->grayMemImg);
    memset(&s->grayMemImg, 0, sizeof s->grayMemImg);
    s->grayValid = 0;
    s->grayTextureValid = 0;
    return 0;
}

namespace {

// The grey image of s, made (undefined pixels) when it does not exist.
MEMIMG* GrayImageOf(ImageSurface* s) {
    if (MemImgHasPixels(&s->grayMemImg)) return &s->grayMemImg;
    memset(&s->grayMemImg, 0, sizeof s->grayMemImg);
    if (CreateMemImg(&s->grayMemImg, s->width, s->height, -1, 0, KIND_GRAY8, 0, 0, 0) != 0) {
        memset(&s->grayMemImg, 0, sizeof s->grayMemImg);
        LogAdd("メモリイメージの作成に失敗しました\n");
        return nullptr;
    }
    // The new image holds no picture yet, so neither flag may vouch for it or for a texture made
    // from an earlier one.
    s->grayValid = 0;
    s->grayTextureValid = 0;
    return &s->grayMemImg;
}

}  // namespace

// Returns the surface's grey image, made again from the red channel when the pixels have changed
// since. The image belongs to the surface and must not be freed by the caller.
const MEMIMG* ImageSurfaceGrayImage(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !MemImgHasPixels(&s->memImg)) return nullptr;
    // Comes before the grayValid test because reading the target back clears that flag; the other
    // way round, a grey image older than the device's drawing would be returned.
    if (SyncImageSurfaceFromTarget(handle) != 0) return nullptr;
    MEMIMG* gray = GrayImageOf(s);
    if (!gray) return nullptr;
    if (!s->grayValid) {
        if (MemImgRedToGray(gray, &s->memImg) != 0) return nullptr;
        s->grayValid = 1;
    }
    return gray;
}

int LoadImageSurfaceGrayImage(int handle, const GraphImage* image, int x, int y, int w, int h,
                              int dstX, int dstY) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !MemImgHasPixels(&s->memImg)) return -1;
    MEMIMG* gray = GrayImageOf(s);
    if (!gray || LoadMemImgFromGraphImage(image, nullptr, gray, x, y, w, h, dstX, dstY) != 0)
        return -1;
    // The loaded picture now stands in for the one made from red, but only until the surface's
    // pixels change: a lock, a fill or a read back clears the flag, and ImageSurfaceGrayImage then
    // overwrites it.
    s->grayValid = 1;
    s->grayTextureValid = 0;
    return 0;
}

int DestroyImageSurface(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return -1;
    // The objects go first, while the handle can still be found; the record is freed last, after
    // its slot no longer points to it.
    DropImageSurfaceObjects(handle);
    HandleTableRemove(g_graphics.run.imageSurfaces, HandleIndex(handle));
    EngineFree(s);
    return 0;
}

int AddImageSurfaceRef(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return -1;
    return ++s->refCount;
}

// Only counts, and stops at 0. Reaching 0 destroys nothing, so the caller has to act on the
// returned count with DestroyImageSurface; -1 means an unknown handle.
int ReleaseImageSurfaceRef(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s) return -1;
    if (s->refCount > 0) --s->refCount;
    return s->refCount;
}

int ApplyImageSurfaceColorKey(int handle) {
    // Memory images carry their key in the MEMIMG record; there is no device
    // surface to give one to.
    return FindImageSurface(handle) ? 0 : -1;
}

int RestoreLostImageSurface(int handle) {
    // Memory images cannot be lost.
    return FindImageSurface(handle) ? 0 : -1;
}

// Copies what the device drew on a target back into the memory image, so code that reads the
// pixels sees it. Surfaces without such drawing return 0 at once, which lets callers use it before
// every read.
int SyncImageSurfaceFromTarget(int handle) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !s->target || !s->targetDrawn || !MemImgHasPixels(&s->memImg)) return s ? 0 : -1;
    // While it is the draw target the device may draw on after this read.
    const DrawContext& d = g_graphics.run.draw;
    const GraphRecord* g = FindGraphRecord(d.targetScreen);
    const TextureTile* t =
        g && g->flags.texture && g->surfaceCount == 1 ? FindTile(g->surfaces[0]) : nullptr;
    // True when the draw screen is a texture of a single tile and that tile lies on this surface.
    // targetDrawn then stays set at the end, so the next call reads again.
    const bool current = t && t->imageSurface == handle;
    if (!Device3DReady()) return -1;
    // Draws still waiting in the batch have to reach the target before it is read.
    FlushBatch();
    EndScene3D();
    MEMIMG& m = s->memImg;
    const ColorFormat& f = *m.format;
    // The cast makes the whole product size_t; in int, 40000 by 40000 pixels of 4 bytes would
    // overflow.
    uint32_t* buffer = static_cast<uint32_t*>(
        EngineAlloc(static_cast<size_t>(m.width) * m.height * 4, "QvGraphics", __LINE__));
    if (!buffer) return -1;
    // On failure the memory image is untouched and targetDrawn still set, so a later call can try
    // again.
    if (ReadTarget3D(s->target, 0, 0, m.width, m.height, buffer, m.width * 4, 1) != 0) {
        EngineFree(buffer);
        return -1;
    }
    for (int y = 0; y < m.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(m.pixels) + static_cast<ptrdiff_t>(y) * m.pitch;
        for (int x = 0; x < m.width; ++x) {
            const uint32_t argb = buffer[static_cast<ptrdiff_t>(y) * m.width + x];
            // The alpha bits MemImgKeyOf sets are taken out and the device's alpha is put in, cut
            // to the format's width: 0xFF in 4 bits gives 15.
            uint32_t v = MemImgKeyOf(&f, argb & 0xFFFFFF) & ~f.alphaMask;
            if (f.alphaWidth)
                v |= ((argb >> 24) >> (8 - f.alphaWidth)) << f.alphaShift & f.alphaMask;
            memcpy(row + x * f.bytesPerPixel, &v, f.bytesPerPixel);
        }
    }
    EngineFree(buffer);
    // Everything derived from the old pixels is out of date, but the colour texture is not: the
    // pixels were just read from it, so its mark is cleared.
    m.runsValid = 0;
    s->grayValid = 0;
    s->grayTextureValid = 0;
    s->textureDirty = 0;
    s->targetDrawn = current ? 1 : 0;
    return 0;
}

// Gives direct access to the pixels. The first lock returns 0; a lock on top of it returns -2,
// which is not a failure: it counts too and needs its own UnlockImageSurface.
int LockImageSurface(int handle, int* pitch, void** pointer, int, const QvRect* rect,
                     const ColorFormat** format) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !MemImgHasPixels(&s->memImg)) return -1;
    // Only the first lock reads the target back; doing so under a held lock would overwrite what
    // its holder has written.
    if (s->lockCount == 0 && SyncImageSurfaceFromTarget(handle) != 0) return -1;
    if (format) *format = s->memImg.format;
    // A further lock gets the first one's pointer and pitch, and its own rectangle is ignored.
    if (s->lockCount > 0) {
        if (pitch) *pitch = s->lockPitch;
        if (pointer) *pointer = s->lockPointer;
        ++s->lockCount;
        return -2;
    }
    uint8_t* p = static_cast<uint8_t*>(s->memImg.pixels);
    // Only the top left corner is used, to place the pointer: left 10, top 2 with a pitch of 256
    // and 4-byte pixels gives 2 * 256 + 10 * 4 = 552 bytes in.
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= s->width || rect->top >= s->height)
            return LogAdd("グラフィックのロックに失敗しました");
        p += static_cast<ptrdiff_t>(rect->top) * s->memImg.pitch +
             static_cast<ptrdiff_t>(rect->left) * s->memImg.format->bytesPerPixel;
    }
    // Whoever locks may write: a grey image made from the pixels is then
    // out of date, and so is the texture.
    s->grayValid = 0;
    s->grayTextureValid = 0;
    // The rectangle does not bound what is written through the pointer, so the whole surface is
    // marked.
    MarkTextureDirty(s);
    s->lockPitch = s->memImg.pitch;
    s->lockPointer = p;
    s->lockCount = 1;
    if (pitch) *pitch = s->lockPitch;
    if (pointer) *pointer = p;
    return 0;
}

int UnlockImageSurface(int handle, const QvRect*) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || s->lockCount <= 0) return -1;
    --s->lockCount;
    // The lock marked the texture before the writes took place, so a draw target is written once
    // the last holder is done. Other surfaces wait for the next draw.
    if (s->lockCount == 0 && s->target) ImageSurfaceTexture(handle);
    return 0;
}

// Fills the whole surface with one colour. Each channel keeps only its low 8 bits, so 256 counts
// as 0.
int FillImageSurface(int handle, int red, int green, int blue, int alpha) {
    ImageSurface* s = FindImageSurface(handle);
    if (!s || !MemImgHasPixels(&s->memImg)) return -1;
    const ColorFormat* f = s->memImg.format;
    uint32_t v;
    if (s->memImg.paletted) {
        // A paletted image is filled with index 0, whatever colour was asked for.
        v = 0;
    } else {
        const uint32_t rgb =
            static_cast<uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
        v = MemImgKeyOf(f, rgb) & ~f->alphaMask;
        if (f->alphaWidth)
            v |= ((static_cast<uint32_t>(alpha & 0xFF) >> (8 - f->alphaWidth)) << f->alphaShift) &
                 f->alphaMask;
    }
    FillMemImg(&s->memImg, nullptr, v);
    s->grayValid = 0;
    s->grayTextureValid = 0;
    MarkTextureDirty(s);
    // The fill replaces all the device had drawn, so nothing is left to read back; with the flag
    // still set, the next sync would do a needless read.
    s->targetDrawn = 0;
    if (s->target) ImageSurfaceTexture(handle);
    return 0;
}
