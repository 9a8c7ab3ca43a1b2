// 2D surfaces of graphs: creation, sharing, copying images in, and drawing
// onto the current draw target with the software blitters.
#include "display/surface2d.h"

#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "display/display.h"
#include "display/screen.h"

// Ties graphs to pixels through records in one handle table: a record names a counted image
// surface and the rectangle of it that it covers, so records derived from one another share an
// image. A graph's surfaces must be created or derived before anything is copied in, filled or
// drawn. Copies and captures write through that rectangle and then report the image as changed.
// Draws look the record up again, take the image or a view of it together with the blend image,
// and hand both to the blitters. A handle with bit 0x8000 set, -1 among them, finds nothing.
Surface2D* FindSurface2D(int handle) {
    if (handle & 0x8000) return nullptr;
    return HandleTableFind(g_surfaces2d.table, HANDLE_SURFACE2D, handle);
}

// With parent -1 the surface gets a new image of width x height. Otherwise it takes a reference on
// the parent's image, and width, height, srcX and srcY only choose the rectangle it covers. The
// record enters the table last, so a failure before that has only the record itself to free.
int AddSurface2D(int width, int height, int partX, int partY, int ownerGraph, int parent, int srcX,
                 int srcY, const GraphFlags& flags) {
    auto& t = g_surfaces2d.table;
    // The surfaces are memory images, so the graphics subsystem is all they
    // need; no display object is required.
    if (!g_graphics.graphicsReady) return LogAdd("ＱＶライブラリが初期化されていません\n");
    if (t.count >= kSurface2DTableSize) return LogAdd("２Ｄグラフィックの量が許容量を越えました\n");
    const int slot = HandleTableFreeSlot(t);
    auto* s = static_cast<Surface2D*>(EngineAllocZero(sizeof(Surface2D), "QvDraw", __LINE__));
    if (!s) return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
    int image;
    if (parent != -1) {
        const Surface2D* p = FindSurface2D(parent);
        image = p ? p->imageSurface : -1;
        if (AddImageSurfaceRef(image) < 0) {
            EngineFree(s);
            return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
        }
    } else {
        image = CreateImageSurface(1, width, height, g_graphics.transparentColor, flags);
        if (image == -1) {
            EngineFree(s);
            return LogAdd("メモリの確保に失敗しました in AddSurface2D \n");
        }
    }
    // Positions and sizes are kept in 16 bits, so they must lie within -32768..32767.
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

// An unknown handle counts as already deleted and gives 0. The image goes only with its last
// reference, so deleting a parent leaves the surfaces derived from it drawable.
int DeleteSurface2D(int handle) {
    Surface2D* s = FindSurface2D(handle);
    if (!s) return 0;
    if (ReleaseImageSurfaceRef(s->imageSurface) == 0) DestroyImageSurface(s->imageSurface);
    // The flag is written through a stored pointer, so it must outlive the surface or be detached
    // first with SetSurface2DNotify(handle, nullptr).
    if (s->deleteNotify) *s->deleteNotify = 1;
    HandleTableRemove(g_surfaces2d.table, HandleIndex(handle));
    EngineFree(s);
    return 0;
}

int DeleteAllSurfaces2D() {
    auto& t = g_surfaces2d.table;
    // Each handle is rebuilt from the slot number and the record's check value, as DeleteSurface2D
    // takes handles only. Walking down reads usedEnd just once, before any removal.
    for (int i = t.usedEnd - 1; i >= 0; --i)
        if (Surface2D* s = t.records[i]) DeleteSurface2D(HandleMake(HANDLE_SURFACE2D, s->check, i));
    return 0;
}

// A surface holds one flag, and a second call replaces the first. The flag is cleared here, so a
// later 1 means that the surface was deleted.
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

// The new surface shares the image of the parent's first surface. Source positions count from the
// corner of the image, not of the parent, so the offsets add up: a cell at x = 16 of a parent
// whose srcX is 32 gets srcX 48.
int DeriveGraphSurface(GraphRecord* graph, int x, int y, int width, int height,
                       const GraphRecord* parent) {
    if (parent->surfaceCount < 1) return -1;
    const Surface2D* p = FindSurface2D(parent->surfaces[0]);
    if (!p) return -1;
    const int h = AddSurface2D(width, height, 0, 0, graph->handle, parent->surfaces[0], p->srcX + x,
                               p->srcY + y, graph->flags);
    if (h == -1) return -1;
    graph->surfaces[0] = h;
    graph->surfaceCount = 1;
    return 0;
}

int DeleteGraphSurfaces(GraphRecord* graph) {
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) r |= DeleteSurface2D(graph->surfaces[i]);
    // With the count at 0 a second call finds nothing to delete.
    graph->surfaceCount = 0;
    return r;
}

// The result is either the image itself, when the surface covers all of it, or the caller's view,
// so view must live as long as the result is used. Null means that there is no image or that it
// has no pixels.
MEMIMG* Surface2DMemImg(const Surface2D* s, MEMIMG* view) {
    ImageSurface* img = FindImageSurface(s->imageSurface);
    if (!img || !MemImgHasPixels(&img->memImg)) return nullptr;
    if (s->srcX == 0 && s->srcY == 0 && s->partWidth == img->memImg.width &&
        s->partHeight == img->memImg.height)
        return &img->memImg;
    MakeSubMemImg(view, &img->memImg, s->srcX, s->srcY, s->partWidth, s->partHeight);
    return view;
}

// x and y are the place in the source image where the graph's corner lies; each part adds its own
// offset. With x = 10, a part whose partX is 256 reads from column 266 and writes at its srcX,
// srcY. A failure returns at once, and the parts before it keep their new pixels.
int CopyImageToGraphSurfaces(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                             GraphRecord* graph) {
    for (int i = 0; i < graph->surfaceCount; ++i) {
        Surface2D* s = FindSurface2D(graph->surfaces[i]);
        if (!s) return -1;
        ImageSurface* img = FindImageSurface(s->imageSurface);
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        MEMIMG* m = &img->memImg;
        if (LoadMemImgFromGraphImage(image, alphaImage, m, x + s->partX, y + s->partY, s->partWidth,
                                     s->partHeight, s->srcX, s->srcY) < 0)
            return -1;
        if (m->paletted) {
            // The key of a paletted image is the first entry of the
            // transparent colour, 0 when no entry has it.
            const uint32_t key = img->colorKeyRgb;
            uint32_t index = 0;
            for (int p = 0; p < 256; ++p) {
                // Palette bytes 0x10, 0x20, 0x30 in this order make 0x302010, the form the key is
                // compared in; the fourth byte takes no part.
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

namespace {

// The rectangle r of image, as an image of its own that shares the pixels.
int CutGraphImage(GraphImage* image, const QvRect* r) {
    if (!r) return 0;
    if (r->left < 0 || r->top < 0 || r->right > image->width || r->bottom > image->height ||
        r->right <= r->left || r->bottom <= r->top)
        return -1;
    // The pitch stays that of the whole image, so rows still step correctly. With a pitch of 256
    // and 4 bytes per pixel, a cut at left 8, top 2 moves the start by 2 x 256 + 8 x 4 = 544
    // bytes.
    image->pixels = static_cast<uint8_t*>(image->pixels) +
                    static_cast<ptrdiff_t>(r->top) * image->pitch +
                    static_cast<ptrdiff_t>(r->left) * image->format.bytesPerPixel;
    image->width = r->right - r->left;
    image->height = r->bottom - r->top;
    return 0;
}

}  // namespace

// The same rectangle is cut from both bitmaps, and the two cuts must agree in size, or nothing is
// copied. A null rect takes the whole bitmap.
int CopyBitmapToGraphSurfaces(const PlatBitmap* bitmap, const PlatBitmap* alphaBitmap,
                              const QvRect* rect, int x, int y, GraphRecord* graph) {
    GraphImage image, alpha;
    if (BitmapAsGraphImage(bitmap, &image) != 0 || CutGraphImage(&image, rect) != 0) return -1;
    if (alphaBitmap &&
        (BitmapAsGraphImage(alphaBitmap, &alpha) != 0 || CutGraphImage(&alpha, rect) != 0 ||
         alpha.width != image.width || alpha.height != image.height))
        return -1;
    return CopyImageToGraphSurfaces(&image, alphaBitmap ? &alpha : nullptr, x, y, graph);
}

int RestoreGraphSurfaces(GraphRecord* graph) {
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const Surface2D* s = FindSurface2D(graph->surfaces[i]);
        if (s) r |= RestoreLostImageSurface(s->imageSurface);
    }
    return r;
}

// The screens come first, then every surface; a failure is kept in the result but does not stop
// the rest. An image shared by several surfaces is visited once for each of them.
int RestoreAllSurfaces2D() {
    int r = RestoreScreenSurfaces();
    auto& t = g_surfaces2d.table;
    for (int i = 0; i < t.usedEnd; ++i)
        if (const Surface2D* s = t.records[i]) r |= RestoreLostImageSurface(s->imageSurface);
    return r;
}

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

// A missing surface makes the result -1, but the remaining ones are still filled.
int FillGraphSurfaces(GraphRecord* graph, int red, int green, int blue, int alpha) {
    int r = 0;
    for (int i = 0; i < graph->surfaceCount; ++i) {
        const Surface2D* s = FindSurface2D(graph->surfaces[i]);
        r |= s ? FillImageSurface(s->imageSurface, red, green, blue, alpha) : -1;
    }
    return r ? -1 : 0;
}

namespace {

// The blend graph of the draw state as the blitters take it: the grey image
// of its first part (a view of it when the part is a cell of a larger
// image), made from the graph's pixels the first time it is needed.
const MEMIMG* BlendGraphImage(MEMIMG* view) {
    const GraphRecord* g = FindGraphRecord(g_graphics.draw.blendGraph);
    if (!g || g->surfaceCount < 1) return nullptr;
    const Surface2D* s = FindSurface2D(g->surfaces[0]);
    if (!s) return nullptr;
    const MEMIMG* gray = ImageSurfaceGrayImage(s->imageSurface);
    if (!gray) return nullptr;
    if (s->srcX == 0 && s->srcY == 0 && s->partWidth == gray->width &&
        s->partHeight == gray->height)
        return gray;
    MakeSubMemImg(view, gray, s->srcX, s->srcY, s->partWidth, s->partHeight);
    return view;
}

MEMIMG* TargetImage() {
    return CurrentTargetMemImg();
}

// What a software draw of a surface reads: the target, the surface's pixels
// and the blend graph's, the last two possibly views held here (so it is
// used where it is made, never copied).
struct SoftDraw {
    MEMIMG* target = nullptr;
    MEMIMG* src = nullptr;
    const MEMIMG* blend = nullptr;
    MEMIMG view, blendView;
};

// Fills d for drawing the surface handle; false when nothing can be drawn.
bool PrepareSoftDraw(int handle, SoftDraw* d) {
    const Surface2D* s = FindSurface2D(handle);
    d->target = TargetImage();
    if (!s || !SoftwareScreens() || !d->target) return false;
    d->src = Surface2DMemImg(s, &d->view);
    if (!d->src) return false;
    // A null blend image does not stop the draw; the blitters are then called with null for it.
    d->blend = BlendGraphImage(&d->blendView);
    return true;
}

}  // namespace

int DrawSurface2D(int x, int y, int handle, int transFlag) {
    SoftDraw d;
    if (!PrepareSoftDraw(handle, &d)) return -1;
    DrawMemImg(d.target, d.src, x, y, transFlag, d.blend);
    return 0;
}

int DrawGraphSurface(int x, int y, const GraphRecord* graph, int transFlag) {
    if (graph->surfaceCount < 1) return -1;
    return DrawSurface2D(x, y, graph->surfaces[0], transFlag);
}

// x2 and y2 lie just outside the drawn area. A 64 x 32 graph drawn from 10, 10 to 74, 42 keeps its
// size and takes the plain blitter; other sizes, and mirrored corners with x2 < x1, go to the
// scaling one.
int DrawGraphScaled(int x1, int y1, int x2, int y2, const GraphRecord* graph, int transFlag) {
    if (graph->surfaceCount < 1) return -1;
    SoftDraw d;
    if (!PrepareSoftDraw(graph->surfaces[0], &d)) return -1;
    if (x2 - x1 == graph->width && y2 - y1 == graph->height) {
        DrawMemImg(d.target, d.src, x1, y1, transFlag, d.blend);
        return 0;
    }
    const QvRect r = {x1, y1, x2, y2};
    DrawMemImgScaled(d.target, d.src, &r, transFlag, d.blend);
    return 0;
}

int DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                  const GraphRecord* graph, int transFlag) {
    if (graph->surfaceCount < 1) return -1;
    SoftDraw d;
    if (!PrepareSoftDraw(graph->surfaces[0], &d)) return -1;
    const int w = graph->width, h = graph->height;
    // Each row is a screen point and its point in the graph. The corners run top left, top right,
    // bottom left, bottom right, not around the edge, and the two triangles share the side from
    // corner 2 to corner 3.
    const int first[3][4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
    const int second[3][4] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    DrawMemImgTriangle(d.target, d.src, first, transFlag, d.blend);
    DrawMemImgTriangle(d.target, d.src, second, transFlag, d.blend);
    return 0;
}

int CaptureDrawTarget(GraphRecord* graph, int x1, int y1, int x2, int y2) {
    MEMIMG* target = TargetImage();
    if (!target || !SoftwareScreens()) return -1;
    // Nothing is scaled or clipped here: the rectangle must have exactly the graph's size and lie
    // wholly inside the target.
    if (x2 <= x1 || y2 <= y1 || x2 - x1 != graph->width || y2 - y1 != graph->height) return -1;
    if (x1 < 0 || y1 < 0 || x2 > target->width || y2 > target->height) return -1;
    if (graph->surfaceCount < 1) return -1;
    const Surface2D* s = FindSurface2D(graph->surfaces[0]);
    if (!s) return -1;
    // After a present the newest front picture is in the primary only, so it is brought back into
    // the front image before being read.
    if (g_graphics.draw.targetScreen == SCREEN_FRONT) SyncFrontMemImg();
    MEMIMG view;
    MEMIMG* dst = Surface2DMemImg(s, &view);
    if (!dst) return -1;
    const QvRect r = {x1, y1, x2, y2};
    CopyMemImg(dst, target, &r, 0, 0);
    // dst may be a view with fields of its own, so the flag is cleared on the image itself. The
    // lookup succeeds, as Surface2DMemImg has just made the same one.
    FindImageSurface(s->imageSurface)->memImg.runsValid = 0;
    ImageSurfacePixelsChanged(s->imageSurface);
    return 0;
}
