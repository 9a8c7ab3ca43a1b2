// 2D surfaces of graphs: creation, sharing, copying images in, and capture
// of the draw target.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/graphics_local.h"

// Keeps the table of records that tie a graph to a rectangle of a reference-counted image surface.
// A new graph gets an image surface of its own, a derived one another record on its parent's, and
// the pixels go when the last record on them is deleted. Graph functions look up the record by
// handle, then its image surface; several pass texture graphs to the tile functions first. Direct
// pixel writes here are followed by ImageSurfacePixelsChanged.
Surface2D* FindSurface2D(int handle) {
    // The table has 32768 slots, so a slot index ends at 0x7FFF and never reaches this bit.
    if (handle & 0x8000) return nullptr;
    return HandleTableFind(g_surfaces2d.table, HANDLE_SURFACE2D, handle);
}

int AddSurface2D(int width, int height, int partX, int partY, int ownerGraph, int parent, int srcX,
                 int srcY, const GraphFlags& flags) {
    auto& t = g_surfaces2d.table;
    // The surfaces are memory images, so the graphics subsystem is all they
    // need; no display object is required.
    if (!g_graphics.run.graphicsReady) return LogAdd("ＱＶライブラリが初期化されていません\n");
    if (t.count >= kSurface2DTableSize) return LogAdd("２Ｄグラフィックの量が許容量を越えました\n");
    const int slot = HandleTableFreeSlot(t);
    auto* s = static_cast<Surface2D*>(EngineAllocZero(sizeof(Surface2D), "QvDraw", __LINE__));
    if (!s) return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
    int image;
    if (parent != -1) {
        const Surface2D* p = FindSurface2D(parent);
        image = p ? p->imageSurface : -1;
        // The record holds one reference for as long as it exists; without it, deleting the parent
        // could destroy pixels this part still shows.
        if (AddImageSurfaceRef(image) < 0) {
            EngineFree(s);
            return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
        }
    } else {
        image = CreateImageSurface(1, width, height, g_graphics.run.transparentColor, flags);
        if (image == -1) {
            EngineFree(s);
            return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
        }
    }
    // Places and sizes are kept in 16 bits, so they must fit -32768 to 32767.
    s->partX = static_cast<int16_t>(partX);
    s->partY = static_cast<int16_t>(partY);
    s->srcX = static_cast<int16_t>(srcX);
    s->srcY = static_cast<int16_t>(srcY);
    s->partWidth = static_cast<int16_t>(width);
    s->partHeight = static_cast<int16_t>(height);
    s->ownerGraph = ownerGraph;
    s->imageSurface = image;
    return HandleTableInsert(t, HANDLE_SURFACE2D, slot, s);
}

int DeleteSurface2D(int handle) {
    Surface2D* s = FindSurface2D(handle);
    // A handle that finds no record counts as already deleted and gives 0, not an error.
    if (!s) return 0;
    // Only the last part on the image surface destroys it; parts of derived graphs keep it alive
    // after their parent is gone.
    if (ReleaseImageSurfaceRef(s->imageSurface) == 0) DestroyImageSurface(s->imageSurface);
    if (s->deleteNotify) *s->deleteNotify = 1;
    HandleTableRemove(g_surfaces2d.table, HandleIndex(handle));
    EngineFree(s);
    return 0;
}

int DeleteAllSurfaces2D() {
    auto& t = g_surfaces2d.table;
    for (int i = t.usedEnd - 1; i >= 0; --i)
        if (Surface2D* s = t.records[i]) DeleteSurface2D(HandleMake(HANDLE_SURFACE2D, s->check, i));
    return 0;
}

// Registers one flag per surface, replacing an earlier one; null ends the notice. DeleteSurface2D
// writes through the pointer, so the flag must outlive the surface or be unregistered.
int SetSurface2DNotify(int handle, int* flag) {
    Surface2D* s = FindSurface2D(handle);
    if (!s) return -1;
    s->deleteNotify = flag;
    if (flag) *flag = 0;
    return 0;
}

int CreateGraphSurface(GraphRecord* graph) {
    const int h =
        AddSurface2D(graph->width, graph->height, 0, 0, graph->handle, -1, 0, 0, graph->flags);
    if (h == -1) return -1;
    graph->surfaces[0] = h;
    graph->surfaceCount = 1;
    return 0;
}

int DeriveGraphSurface(GraphRecord* graph, int x, int y, int width, int height,
                       const GraphRecord* parent) {
    if (parent->surfaceCount < 1) return -1;
    const Surface2D* p = FindSurface2D(parent->surfaces[0]);
    if (!p) return -1;
    // Offsets are added up so that srcX and srcY refer to the image surface itself, however deep
    // the derivation: a parent at srcX 16 cut at x 10 gives 26.
    const int h = AddSurface2D(width, height, 0, 0, graph->handle, parent->surfaces[0], p->srcX + x,
                               p->srcY + y, graph->flags);
    if (h == -1) return -1;
    graph->surfaces[0] = h;
    graph->surfaceCount = 1;
    return 0;
}

int DeleteGraphSurfaces(GraphRecord* graph) {
    if (graph->flags.texture) return DeleteGraphTiles(graph);
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) r |= DeleteSurface2D(graph->surfaces[i]);
    graph->surfaceCount = 0;
    return r;
}

namespace {

// The single 2D surface of a graph, or null for an unknown graph, a texture graph or another
// number of surfaces. Locking and unlocking both use it, so they accept the same graphs.
const Surface2D* OnlyPart(int graph) {
    const GraphRecord* g = FindGraphRecord(graph);
    if (!g || g->flags.texture || g->surfaceCount != 1) return nullptr;
    return FindSurface2D(g->surfaces[0]);
}

}  // namespace

int LockGraphPixels(int graph, void** pixels, int* pitch, const ColorFormat** format) {
    const Surface2D* s = OnlyPart(graph);
    if (!s) return -1;
    const QvRect at = {s->srcX, s->srcY, s->srcX + s->partWidth, s->srcY + s->partHeight};
    const int r = LockImageSurface(s->imageSurface, pitch, pixels, 1, &at, format);
    if (r == 0) return 0;
    // Somebody holds a lock already: leave the pixels to them.
    if (r == -2) UnlockImageSurface(s->imageSurface, nullptr);
    return -1;
}

int UnlockGraphPixels(int graph) {
    const Surface2D* s = OnlyPart(graph);
    return s ? UnlockImageSurface(s->imageSurface, nullptr) : -1;
}

MEMIMG* Surface2DMemImg(const Surface2D* s, MEMIMG* view) {
    ImageSurface* img = FindImageSurface(s->imageSurface);
    if (!img || !MemImgHasPixels(&img->memImg)) return nullptr;
    // A part that is the whole surface gets the surface's own MEMIMG and view stays unwritten.
    // Otherwise the view shares the pixels but has fields of its own, which CaptureDrawTarget has
    // to allow for.
    if (s->srcX == 0 && s->srcY == 0 && s->partWidth == img->memImg.width &&
        s->partHeight == img->memImg.height)
        return &img->memImg;
    MakeSubMemImg(view, &img->memImg, s->srcX, s->srcY, s->partWidth, s->partHeight);
    return view;
}

int CopyImageToGraphSurfaces(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                             GraphRecord* graph) {
    if (graph->flags.texture) return CopyImageToGraphTiles(image, alphaImage, x, y, graph);
    for (int i = 0; i < graph->surfaceCount; ++i) {
        Surface2D* s = FindSurface2D(graph->surfaces[i]);
        if (!s) return -1;
        ImageSurface* img = FindImageSurface(s->imageSurface);
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        MEMIMG* m = &img->memImg;
        // x and y are a place in the image, so the part's own offset is added: a part at partX 256
        // with x 10 reads from image column 266.
        if (LoadMemImgFromGraphImage(image, alphaImage, m, x + s->partX, y + s->partY, s->partWidth,
                                     s->partHeight, s->srcX, s->srcY) < 0)
            return -1;
        if (m->paletted) {
            // The key of a paletted image is the first entry of the
            // transparent colour, 0 when no entry has it.
            const uint32_t key = img->colorKeyRgb;
            uint32_t index = 0;
            for (int p = 0; p < 256; ++p) {
                // Palette entries are stored blue, green, red, so this packs them as 0xRRGGBB to
                // match colorKeyRgb: bytes 0, 0, 255 become 0xFF0000.
                const uint32_t c = static_cast<uint32_t>(image->palette[p][2]) << 16 |
                                   image->palette[p][1] << 8 | image->palette[p][0];
                if (c == key) {
                    index = static_cast<uint32_t>(p);
                    break;
                }
            }
            m->colorKey = index;
        }
        ImageSurfacePixelsChanged(s->imageSurface);
        ApplyImageSurfaceColorKey(s->imageSurface);
    }
    return 0;
}

// Here (x, y) is where the image's corner lands on the graph, the reverse of
// CopyImageToGraphSurfaces. The colour key is left alone.
int WriteImageToGraph(int handle, const GraphImage* image, int x, int y) {
    GraphRecord* g = FindGraphRecord(handle);
    if (!g || !image) return -1;
    if (g->flags.texture) return WriteImageToGraphTiles(image, x, y, g);
    for (int i = 0; i < g->surfaceCount; ++i) {
        const Surface2D* s = FindSurface2D(g->surfaces[i]);
        if (!s) return -1;
        ImageSurface* img = FindImageSurface(s->imageSurface);
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        // The part's rectangle of the graph, and the image's place on it.
        const int64_t l = std::max<int64_t>(x, s->partX), t = std::max<int64_t>(y, s->partY);
        // 64-bit sums keep a large x plus the width from overflowing. With x -10, a 50-wide image
        // and a part 0 to 100, l is 0 and r is 40, so 40 columns are read from image column 10.
        const int64_t r = std::min<int64_t>(int64_t{x} + image->width, s->partX + s->partWidth);
        const int64_t b = std::min<int64_t>(int64_t{y} + image->height, s->partY + s->partHeight);
        if (r <= l || b <= t) continue;
        if (LoadMemImgFromGraphImage(image, nullptr, &img->memImg, static_cast<int>(l - x),
                                     static_cast<int>(t - y), static_cast<int>(r - l),
                                     static_cast<int>(b - t),
                                     static_cast<int>(s->srcX + l - s->partX),
                                     static_cast<int>(s->srcY + t - s->partY)) < 0)
            return -1;
        ImageSurfacePixelsChanged(s->imageSurface);
    }
    return 0;
}

namespace {

// The rectangle r of image, as an image of its own that shares the pixels.
int CutGraphImage(GraphImage* image, const QvRect* r) {
    if (!r) return 0;
    // The rectangle must be non-empty and wholly inside the image; it is refused, not clipped.
    if (r->left < 0 || r->top < 0 || r->right > image->width || r->bottom > image->height ||
        r->right <= r->left || r->bottom <= r->top)
        return -1;
    // The pitch stays that of the full image, so rows still step correctly. Top 2, left 3, pitch
    // 100 and 3 bytes a pixel move the pointer 209 bytes; it then no longer marks the start of the
    // block and must not be freed.
    image->pixels = static_cast<uint8_t*>(image->pixels) +
                    static_cast<ptrdiff_t>(r->top) * image->pitch +
                    static_cast<ptrdiff_t>(r->left) * image->format.bytesPerPixel;
    image->width = r->right - r->left;
    image->height = r->bottom - r->top;
    return 0;
}

}  // namespace

int CopyBitmapToGraphSurfaces(const PlatBitmap* bitmap, const PlatBitmap* alphaBitmap,
                              const QvRect* rect, int x, int y, GraphRecord* graph) {
    GraphImage image, alpha;
    if (BitmapAsGraphImage(bitmap, &image) != 0 || CutGraphImage(&image, rect) != 0) return -1;
    // alpha is filled in only when there is an alpha bitmap, hence the null passed on below. Both
    // are cut by the same rectangle, so their pixels stay matched.
    if (alphaBitmap &&
        (BitmapAsGraphImage(alphaBitmap, &alpha) != 0 || CutGraphImage(&alpha, rect) != 0 ||
         alpha.width != image.width || alpha.height != image.height))
        return -1;
    return CopyImageToGraphSurfaces(&image, alphaBitmap ? &alpha : nullptr, x, y, graph);
}

int RestoreGraphSurfaces(GraphRecord* graph) {
    if (graph->flags.texture) return RestoreGraphTiles(graph);
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const Surface2D* s = FindSurface2D(graph->surfaces[i]);
        if (s) r |= RestoreLostImageSurface(s->imageSurface);
    }
    return r;
}

int RestoreAllSurfaces2D() {
    int r = 0;
    auto& t = g_surfaces2d.table;
    for (int i = 0; i < t.usedEnd; ++i)
        if (const Surface2D* s = t.records[i]) r |= RestoreLostImageSurface(s->imageSurface);
    return r;
}

// Records and handles stay in the table, which is how RealizeAllSurface2DObjects finds the same
// image surfaces later.
void DropAllSurface2DObjects() {
    auto& t = g_surfaces2d.table;
    for (int i = 0; i < t.usedEnd; ++i)
        if (const Surface2D* s = t.records[i]) DropImageSurfaceObjects(s->imageSurface);
}

void RealizeAllSurface2DObjects() {
    auto& t = g_surfaces2d.table;
    for (int i = 0; i < t.usedEnd; ++i) {
        if (const Surface2D* s = t.records[i]) {
            RealizeImageSurface(s->imageSurface);
            ApplyImageSurfaceColorKey(s->imageSurface);
        }
    }
}

int FillGraphSurfaces(GraphRecord* graph, int red, int green, int blue, int alpha) {
    if (graph->flags.texture) return FillGraphTiles(graph, red, green, blue, alpha);
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const Surface2D* s = FindSurface2D(graph->surfaces[i]);
        // A failure does not stop the loop; the remaining surfaces are still filled and -1 comes
        // at the end.
        r |= s ? FillImageSurface(s->imageSurface, red, green, blue, alpha) : -1;
    }
    return r ? -1 : 0;
}

int CaptureDrawTarget(GraphRecord* graph, int x1, int y1, int x2, int y2) {
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return -1;
    // The size is compared before clipping and in 64 bits, since x2 - x1 can overflow an int.
    if (x2 <= x1 || y2 <= y1 || int64_t{x2} - x1 != graph->width ||
        int64_t{y2} - y1 != graph->height)
        return -1;
    if (x1 < 0 || y1 < 0 || x1 >= target->width || y1 >= target->height) return -1;
    // What runs past the target's edge is not there to copy: the graph
    // keeps its own pixels there, as the device's capture does.
    x2 = std::min(x2, target->width);
    // With a 480-high target, y1 400 and y2 500 become 400 to 480: 80 rows are copied and the
    // graph's last 20 stay.
    y2 = std::min(y2, target->height);
    if (graph->surfaceCount < 1) return -1;
    const Surface2D* s = FindSurface2D(graph->surfaces[0]);
    if (!s) return -1;
    MEMIMG view;
    MEMIMG* dst = Surface2DMemImg(s, &view);
    if (!dst) return -1;
    const QvRect r = {x1, y1, x2, y2};
    CopyMemImg(dst, target, &r, 0, 0);
    // dst may be a view, whose flag would not reach the surface, so runsValid is cleared on the
    // image surface's own MEMIMG.
    FindImageSurface(s->imageSurface)->memImg.runsValid = 0;
    ImageSurfacePixelsChanged(s->imageSurface);
    return 0;
}
