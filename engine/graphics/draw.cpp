// The draw context, the draw target, and the draw calls. A draw call checks
// its graph, reads the context, and hands the images and every setting to
// the blitter in one call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "device3d/device3d.h"
#include "graphics/graphics.h"
#include "graphics/graphics_local.h"

namespace {

DrawContext& D() {
    return g_graphics.run.draw;
}

void WaitWhileInactive() {
    g_graphicsImports.waitWhileInactive();
}

void Multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = v;
        }
    memcpy(out, r, sizeof r);
}

void UpdateCombined() {
    DrawContext& d = D();
    float t[16];
    Multiply(d.world, d.view, t);
    Multiply(t, d.projection, t);
    Multiply(t, d.viewport, d.combined);
    // The device keeps the same matrices (its draws are pre-transformed:
    // they never apply them).
    if (!g_screenMode.softwareRender && Device3DReady()) {
        SetTransform3D(1, d.world);
        SetTransform3D(2, d.view);
        SetTransform3D(3, d.projection);
    }
    memset(d.viewRotationT, 0, sizeof d.viewRotationT);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.viewRotationT[i * 4 + j] = d.view[j * 4 + i];
    d.viewRotationT[15] = 1;
}

void Identity(float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

struct Vec3 {
    float x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalise(Vec3 a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : a;
}

void LookAtMatrix(float m[16], Vec3 eye, Vec3 at, Vec3 up) {
    const Vec3 z = Normalise(Sub(at, eye));
    const Vec3 x = Normalise(Cross(up, z));
    const Vec3 y = Normalise(Cross(z, x));
    const float r[16] = {x.x, y.x, z.x, 0, x.y,          y.y,          z.y,          0,
                         x.z, y.z, z.z, 0, -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
    memcpy(m, r, sizeof r);
}

int PerspectiveMatrix(float m[16], float fov, float zNear, float zFar) {
    int sw, sh;
    ScreenSize(&sw, &sh);
    const float w = static_cast<float>(sw), h = static_cast<float>(sh);
    const float s = std::sin(fov / 2);
    if (std::fabs(zFar - zNear) < 0.01f || std::fabs(s) < 0.01f) return -1;
    const float c = std::cos(fov / 2) / s;
    const float q = zFar / (zFar - zNear);
    memset(m, 0, 16 * sizeof(float));
    m[0] = c * (h / w);
    m[5] = c;
    m[10] = q;
    m[11] = 1;
    m[14] = -q * zNear;
    return 0;
}

void SetTargetCamera(int w, int h) {
    float m[16];
    Identity(m);
    SetWorldMatrix(m);
    Identity(m);
    m[0] = w / 2.0f;
    m[5] = -h / 2.0f;
    m[12] = w / 2.0f;
    m[13] = h / 2.0f;
    SetViewportMatrix(m);
    const float d = static_cast<float>((h / 2) * 1.9098592639560682);
    const Vec3 eye = {w * 0.5f, h * 0.5f, 43 - d};
    LookAtMatrix(m, eye, {eye.x, eye.y, eye.z + 1}, {0, 1, 0});
    SetViewMatrix(m);
    if (PerspectiveMatrix(m, 1.0471976f, d * 0.1f, d + 1000) == 0) SetProjectionMatrix(m);
}

}  // namespace

int SetWorldMatrix(const float m[16]) {
    memcpy(D().world, m, sizeof D().world);
    UpdateCombined();
    return 0;
}
int SetViewMatrix(const float m[16]) {
    memcpy(D().view, m, sizeof D().view);
    UpdateCombined();
    return 0;
}
int SetProjectionMatrix(const float m[16]) {
    memcpy(D().projection, m, sizeof D().projection);
    UpdateCombined();
    return 0;
}
int SetViewportMatrix(const float m[16]) {
    memcpy(D().viewport, m, sizeof D().viewport);
    UpdateCombined();
    return 0;
}

int SetDrawClip(int x1, int y1, int x2, int y2) {
    WaitWhileInactive();
    DrawContext& d = D();
    d.requestedArea[0] = x1;
    d.requestedArea[1] = y1;
    d.requestedArea[2] = x2;
    d.requestedArea[3] = y2;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    int limitW, limitH;
    if (d.targetScreen == SCREEN_BACK || d.targetScreen == SCREEN_FRONT) {
        QueryGraphSize(d.targetScreen, &limitW, &limitH);
        // Only the part of the window's client area that lies on the desktop
        // can be drawn on.
        if (d.targetScreen == SCREEN_FRONT)
            g_graphicsImports.frontOnDesktop(&x1, &y1, &limitW, &limitH);
    } else {
        const GraphRecord* g = FindGraphRecord(d.targetScreen);
        if (!g) return 0;
        limitW = g->width;
        limitH = g->height;
    }
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    x1 = clamp(x1, limitW);
    x2 = clamp(x2, limitW);
    y1 = clamp(y1, limitH);
    y2 = clamp(y2, limitH);
    d.drawArea = {x1, y1, x2, y2};
    d.drawAreaF[0] = static_cast<float>(x1);
    d.drawAreaF[1] = static_cast<float>(y1);
    d.drawAreaF[2] = static_cast<float>(x2);
    d.drawAreaF[3] = static_cast<float>(y2);
    d.drawAreaEmpty = x1 == x2 || y1 == y2;
    return 0;
}

int ReapplyDrawClip() {
    if (!g_graphics.run.graphicsReady) return 0;
    const int* r = D().requestedArea;
    return SetDrawClip(r[0], r[1], r[2], r[3]);
}

int GetDrawClip(QvRect* out) {
    *out = D().drawArea;
    return 0;
}

int GetTargetScreen() {
    return D().targetScreen;
}

int SetBlendState(int mode, int param) {
    DrawContext& d = D();
    if (mode == d.blendMode && param == d.blendParam) return 0;
    WaitWhileInactive();
    d.blendMode = mode;
    d.blendParam = param < 0 ? 0 : param > 255 ? 255 : param;
    return 0;
}

int SetBrightColor(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    D().drawBright[0] = static_cast<uint8_t>(rgb);
    D().drawBright[1] = static_cast<uint8_t>(rgb >> 8);
    D().drawBright[2] = static_cast<uint8_t>(rgb >> 16);
    return 0;
}

int SetBrightRgb(int red, int green, int blue) {
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    D().drawBright[0] = clamp(blue);
    D().drawBright[1] = clamp(green);
    D().drawBright[2] = clamp(red);
    return 0;
}

int SelectBlendGraph(int handle, int ratio, int range) {
    DrawContext& d = D();
    if (handle == d.blendGraph && ratio == d.blendGraphRatio && range == d.blendGraphRange)
        return 0;
    if (handle != -1 && !FindGraphRecord(handle)) return -1;
    WaitWhileInactive();
    ratio = ratio < 0 ? 0 : ratio > 255 ? 255 : ratio;
    range = range < 0 ? 0 : range > 255 ? 255 : range;
    d.blendGraph = handle;
    d.blendGraphRatio = ratio;
    d.blendGraphRange = range;
    BuildBlendGraphTable(ratio, range);
    return 0;
}

int QueryScreenFormat(int* width, int* height, int* depth) {
    QueryGraphSize(SCREEN_FRONT, width, height);
    if (depth) *depth = MemImgDepthOrDefault();
    return 0;
}

int SetTextureFilterInternal(int mode) {
    // Only the 3D path samples with a filter; none exists here.
    D().textureFilter = mode;
    return 0;
}

namespace {

// The device draws: hardware mode with a running device.
bool Hardware() {
    return !g_screenMode.softwareRender && Device3DReady();
}

// The render targets of a texture graph's tiles and where each lies in the
// graph: their count, 0 when the graph is no render-target graph.
int GraphTargets(int handle, TargetPart parts[kGraphMaxParts]) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g || !g->flags.texture || g->surfaceCount < 1) return 0;
    for (int i = 0; i < g->surfaceCount; ++i) {
        const TextureTile* t = FindTile(g->surfaces[i]);
        const ImageSurface* img = t ? FindImageSurface(t->imageSurface) : nullptr;
        if (!img || !img->target) return 0;
        // Tiles of several textures: each texture's top-left is its tile's.
        if (g->surfaceCount > 1 && (t->texX != 0 || t->texY != 0)) return 0;
        parts[i] = {img->target, t->graphX, t->graphY};
    }
    return g->surfaceCount;
}

// Points the context at the image of screen; the old target stays when it
// cannot be drawn into.
int SelectDrawTarget(int screen) {
    DrawContext& d = D();
    const ScreenMode& m = g_screenMode;
    if (screen == SCREEN_FRONT || screen == SCREEN_BACK) {
        d.targetMemImg = screen == SCREEN_FRONT ? m.front : m.back;
        d.targetDepthMemImg = screen == SCREEN_FRONT ? nullptr : m.depth;
        return 0;
    }
    const GraphRecord* g = FindGraphRecord(screen);
    if (!g || g->surfaceCount < 1) return -1;
    if (g->flags.texture) {
        // A texture graph is drawn into by the device only: each tile's
        // texture must be a render target.
        TargetPart parts[kGraphMaxParts];
        if (GraphTargets(screen, parts) == 0) return -1;
        // Whatever the memory pictures still had to give the textures goes
        // now: from here on the device draws into the textures themselves,
        // and a picture is read back from its texture before it is read or
        // written.
        for (int i = 0; i < g->surfaceCount; ++i) {
            const TextureTile* t = FindTile(g->surfaces[i]);
            ImageSurfaceTexture(t->imageSurface);
            FindImageSurface(t->imageSurface)->targetDrawn = 1;
        }
        d.targetMemImg = nullptr;
        d.targetDepthMemImg = nullptr;
        return 0;
    }
    const Surface2D* part = FindSurface2D(g->surfaces[0]);
    if (!part) return -1;
    MEMIMG* img = Surface2DMemImg(part, &d.targetView);
    if (!img) return -1;
    // Drawing through a view changes the shared image behind the view's
    // back: its run codes no longer describe it.
    if (img == &d.targetView) FindImageSurface(part->imageSurface)->memImg.runsValid = 0;
    // Whatever is drawn now changes the pixels a blend-graph image was made
    // from; every draw selects its graph target again, so this covers each.
    ImageSurfacePixelsChanged(part->imageSurface);
    d.targetMemImg = img;
    d.targetDepthMemImg = nullptr;
    return 0;
}

}  // namespace

MEMIMG* CurrentTargetMemImg() {
    if (!SoftwareScreens() || !g_screenMode.back) return nullptr;
    // A graph target is looked up again every time: the graph may have been
    // destroyed since it was selected, and then nothing is drawn.
    const int target = D().targetScreen;
    if (target != SCREEN_BACK && target != SCREEN_FRONT && SelectDrawTarget(target) != 0)
        return nullptr;
    MEMIMG* t = D().targetMemImg;
    return t && MemImgHasPixels(t) ? t : nullptr;
}

void SetScreenImages(MEMIMG* front, MEMIMG* back, MEMIMG* depth) {
    ScreenMode& m = g_screenMode;
    m.front = front;
    m.back = back;
    m.depth = depth;
    // The screens made choose how everything is drawn from now on.
    SelectDrawBackend();
    DrawContext& d = D();
    if (d.targetScreen == SCREEN_FRONT || d.targetScreen == SCREEN_BACK)
        SelectDrawTarget(d.targetScreen);
    else if (!back)
        d.targetMemImg = d.targetDepthMemImg = nullptr;
}

int SetTargetScreenInternal(int screen) {
    GraphicsState& g = g_graphics;
    if (!g.run.graphicsReady) return -1;
    WaitWhileInactive();
    DrawContext& d = D();
    const int old = d.targetScreen;
    if (SelectDrawTarget(screen) != 0) {
        // The old target is selected again, so a failed call changes nothing.
        SelectDrawTarget(old);
        return -1;
    }
    d.targetScreen = screen;
    memset(d.frontOffset, 0, sizeof d.frontOffset);
    if (Hardware()) {
        TargetPart parts[kGraphMaxParts];
        const int n = GraphTargets(screen, parts);
        if (n > 1)
            SelectTargetParts3D(parts, n);
        else
            SelectRenderTarget3D(screen, n == 1 ? parts[0].target : 0);
    }
    int w = 0, h = 0;
    QueryGraphSize(screen, &w, &h);
    if (w == d.targetWidth && h == d.targetHeight) {
        const QvRect a = d.drawArea;
        SetDrawClip(a.left, a.top, a.right, a.bottom);
    } else {
        SetDrawClip(0, 0, w, h);
    }
    d.targetWidth = w;
    d.targetHeight = h;
    SetTargetCamera(w, h);
    return 0;
}

namespace {

// The draw settings of the context as the blitter takes them.
BlitParams Params(int transFlag, const MEMIMG* blendGraph) {
    const DrawContext& d = D();
    BlitParams p;
    p.blendMode = d.blendMode;
    p.blendParam = d.blendParam;
    memcpy(p.bright, d.drawBright, sizeof p.bright);
    p.clip = d.drawArea;
    p.blendGraph = blendGraph;
    p.transFlag = transFlag;
    return p;
}

// The blend graph of the context as the blitters take it: the grey image
// of its first part (a view of it when the part is a cell of a larger
// image), made from the graph's pixels the first time it is needed.
const MEMIMG* BlendGraphImage(MEMIMG* view) {
    const GraphRecord* g = FindGraphRecord(D().blendGraph);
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

// Hardware mode: the draw target opened for one software draw (a 2D graph
// drawn, or a rectangle filled where the device cannot draw). A 2D graph
// target is a memory image and is drawn in place; a render-target graph's
// memory picture is brought up to date from its texture and written back
// whole; a screen's rectangle is read from the device into an image of the
// screen's size and written back when the draw is done.
struct SurfaceLock {
    MEMIMG* target = nullptr;  // what the software draw goes to
    MEMIMG image{};            // a screen's image (only `rect` holds pixels)
    uint32_t deviceTarget = 0;  // the screen's render target, 0 when none
    int imageSurface = -1;      // the render-target graph's image surface
    QvRect rect{};              // the rectangle read and written back
};

// A screen's kind of memory image: the screen's depth.
int ScreenKind() {
    return MemImgDepthOrDefault() == 16 ? KIND_COLOR16 : KIND_COLOR32;
}

// Reads (toImage) or writes the lock's rectangle between the device target
// and the lock's image.
int TransferLockRect(SurfaceLock* l, bool toImage) {
    const QvRect& r = l->rect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    uint32_t* buffer = static_cast<uint32_t*>(
        EngineAlloc(static_cast<size_t>(w) * h * 4, "QvDraw", __LINE__));
    if (!buffer) return -1;
    MEMIMG& m = l->image;
    const ColorFormat& f = *m.format;
    auto widen = [](uint32_t v, uint32_t mask, int shift, int width) -> uint32_t {
        if (width == 0) return 0;
        const uint32_t c = (v & mask) >> shift;
        return width >= 8 ? c >> (width - 8) : c << (8 - width);
    };
    int result = 0;
    if (toImage) {
        result = ReadTarget3D(l->deviceTarget, r.left, r.top, w, h, buffer, w * 4, 0);
        for (int y = 0; result == 0 && y < h; ++y) {
            uint8_t* row = static_cast<uint8_t*>(m.pixels) +
                           static_cast<ptrdiff_t>(r.top + y) * m.pitch + r.left * f.bytesPerPixel;
            for (int x = 0; x < w; ++x) {
                const uint32_t v = MemImgKeyOf(&f, buffer[y * w + x] & 0xFFFFFF) & ~f.alphaMask;
                memcpy(row + x * f.bytesPerPixel, &v, f.bytesPerPixel);
            }
        }
    } else {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(m.pixels) +
                                 static_cast<ptrdiff_t>(r.top + y) * m.pitch +
                                 r.left * f.bytesPerPixel;
            for (int x = 0; x < w; ++x) {
                uint32_t v = 0;
                memcpy(&v, row + x * f.bytesPerPixel, f.bytesPerPixel);
                buffer[y * w + x] = 0xFF000000u |
                                    widen(v, f.redMask, f.redShift, f.redWidth) << 16 |
                                    widen(v, f.greenMask, f.greenShift, f.greenWidth) << 8 |
                                    widen(v, f.blueMask, f.blueShift, f.blueWidth);
            }
        }
        result = UploadTexture3D(TargetTexture3D(l->deviceTarget), r.left, r.top, w, h, buffer,
                                 w * 4);
    }
    EngineFree(buffer);
    return result;
}

int BeginSurfaceDraw(const QvRect* dest, SurfaceLock* l) {
    DrawContext& d = D();
    *l = SurfaceLock{};
    if (Device3DReady()) {
        FlushBatch();
        EndScene3D();
    }
    const int screen = d.targetScreen;
    if (screen != SCREEN_BACK && screen != SCREEN_FRONT) {
        if (SelectDrawTarget(screen) != 0) return -1;
        if (d.targetMemImg) {
            l->target = d.targetMemImg;
            return MemImgHasPixels(l->target) ? 0 : -1;
        }
        // A render-target graph: its memory picture, made current.
        const GraphRecord* g = FindGraphRecord(screen);
        const TextureTile* t = g && g->surfaceCount == 1 ? FindTile(g->surfaces[0]) : nullptr;
        ImageSurface* img = t ? FindImageSurface(t->imageSurface) : nullptr;
        if (!img || !MemImgHasPixels(&img->memImg)) return -1;
        if (SyncImageSurfaceFromTarget(t->imageSurface) != 0) return -1;
        l->imageSurface = t->imageSurface;
        l->target = &img->memImg;
        return 0;
    }
    if (!Device3DReady()) return -1;
    l->deviceTarget = screen == SCREEN_BACK ? g_device3d.backTarget : g_device3d.frontTarget;
    if (!l->deviceTarget) return -1;
    QvRect r = dest ? *dest : d.drawArea;
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    ClampRectToArea(&r, &d.drawArea);
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    l->rect = r;
    if (screen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    if (CreateMemImg(&l->image, d.targetWidth, d.targetHeight, -1, 0, ScreenKind(), 0, 0, 0) != 0) {
        l->image = MEMIMG{};
        return -1;
    }
    if (TransferLockRect(l, true) != 0) {
        FreeMemImg(&l->image);
        return -1;
    }
    l->target = &l->image;
    return 0;
}

int EndSurfaceDraw(SurfaceLock* l) {
    int result = 0;
    if (l->deviceTarget && l->target == &l->image) {
        result = TransferLockRect(l, false);
        FreeMemImg(&l->image);
        if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontAfterDraw(&l->rect);
    } else if (l->imageSurface != -1) {
        // The memory picture changed: the texture takes it at once, so the
        // device draws on over what was drawn here.
        ImageSurfacePixelsChanged(l->imageSurface);
        ImageSurfaceTexture(l->imageSurface);
    }
    *l = SurfaceLock{};
    return result;
}

// ------------------------------------------------------------ draw commands

// A draw of a graph as its call resolves it, once: which part of the graph
// goes where, how it is placed, and whether it is keyed. The draw state
// (blend, bright, filter, blend graph, clip, target) is the context's.
struct GraphDraw {
    const GraphRecord* graph = nullptr;
    int handle = -1;
    bool quad = false;          // onto four free corners; else onto the rectangle dest
    double src[4] = {};         // left, top, right, bottom in graph pixels
    double dest[4] = {};        // x1, y1, x2, y2 (x2 < x1 or y2 < y1 mirror)
    double corners[4][2] = {};  // top-left, top-right, bottom-right, bottom-left
    bool copy = false;          // dest is src's size, unmirrored, at whole pixels
    bool integerPos = false;    // the device puts the corners on whole pixels
    bool wholeCorners = false;  // the corners came as whole pixels
    int transFlag = 0;
    QvRect bounds{};  // what the draw may change, before the draw area
};

// What one software draw reads: the target, the graph's pixels and the
// blend graph's, the last two possibly views held here (so it is used where
// it is made, never copied), and the settings.
struct SoftDraw {
    MEMIMG* target = nullptr;
    MEMIMG* src = nullptr;
    BlitParams params;
    MEMIMG view, blendView;
    SurfaceLock lock;
    bool locked = false;
};

// The steps every graph draw starts with. true: draw c; false: the call
// ends here with *result (0 when the draw area is empty, -1 for a bad
// graph).
bool ResolveGraphDraw(int handle, int transFlag, GraphDraw* c, int* result) {
    // The wait pumps messages, and an activation may rebuild the display and
    // every graph: nothing is looked up before it.
    WaitWhileInactive();
    *result = 0;
    if (D().drawAreaEmpty) return false;
    *result = -1;
    c->graph = FindGraphRecord(handle);
    if (!c->graph) return false;
    c->handle = handle;
    c->transFlag = transFlag;
    // A movie's graph shows the frame of the moment.
    if (c->graph->movieHandle != -1) g_graphicsImports.updateMovieFrame(handle);
    return true;
}

// The source, blend graph and target of a software draw. lockScreen: the
// target is a device screen, opened for the draw (a 2D graph drawn in
// hardware mode). 1: draw; 0: the draw ends with *result.
int BeginSoftDraw(const GraphDraw& c, bool lockScreen, SoftDraw* s, int* result) {
    *result = -1;
    const MEMIMG* blend = nullptr;
    if (D().blendGraph != -1) {
        const GraphRecord* b = FindGraphRecord(D().blendGraph);
        if (!b || b->width < c.graph->width || b->height < c.graph->height) return 0;
        blend = BlendGraphImage(&s->blendView);
    }
    const Surface2D* part =
        c.graph->surfaceCount > 0 ? FindSurface2D(c.graph->surfaces[0]) : nullptr;
    if (!part) return 0;
    s->src = Surface2DMemImg(part, &s->view);
    if (!s->src) return 0;
    if (lockScreen) {
        const int opened = BeginSurfaceDraw(&c.bounds, &s->lock);
        if (opened != 0) {
            *result = opened > 0 ? 0 : -1;
            return 0;
        }
        s->locked = true;
        s->target = s->lock.target;
    } else {
        if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
        s->target = CurrentTargetMemImg();
        if (!s->target) return 0;
    }
    s->params = Params(c.transFlag, blend);
    return 1;
}

// Shows what a draw on the front screen changed (r inside the draw area);
// an opened screen is written back.
int EndSoftDraw(SoftDraw* s, int result, QvRect r) {
    if (s->locked) {
        s->locked = false;
        return EndSurfaceDraw(&s->lock) == 0 ? result : -1;
    }
    if (D().targetScreen != SCREEN_FRONT) return result;
    ClampRectToArea(&r, &D().drawArea);
    g_graphicsImports.frontAfterDraw(&r);
    return result;
}

// The software renderer places free corners on whole pixels: the nearest.
int NearestPixel(double v) {
    const double r = std::floor(v + 0.5);
    return r > INT_MAX ? INT_MAX : r < INT_MIN ? INT_MIN : static_cast<int>(r);
}

int ToInt(double v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// The blitters: a copy, a stretch (mirrored where dest is), or two
// triangles onto the corners.
int SoftGraphInto(const GraphDraw& c, bool lockScreen) {
    SoftDraw s;
    int result;
    if (!BeginSoftDraw(c, lockScreen, &s, &result)) return result;
    const QvRect src = {ToInt(c.src[0]), ToInt(c.src[1]), ToInt(c.src[2]), ToInt(c.src[3])};
    if (c.quad) {
        int x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = c.wholeCorners ? ToInt(c.corners[i][0]) : NearestPixel(c.corners[i][0]);
            y[i] = c.wholeCorners ? ToInt(c.corners[i][1]) : NearestPixel(c.corners[i][1]);
        }
        // Two triangles: top-left, top-right, bottom-left and top-right,
        // bottom-left, bottom-right (the corners come clockwise from
        // top-left).
        const int w = c.graph->width, h = c.graph->height;
        const int first[3][4] = {{x[0], y[0], 0, 0}, {x[1], y[1], w, 0}, {x[3], y[3], 0, h}};
        const int second[3][4] = {{x[1], y[1], w, 0}, {x[3], y[3], 0, h}, {x[2], y[2], w, h}};
        result = DrawMemImgTriangle(s.target, s.src, first, s.params);
        if (result == 0) result = DrawMemImgTriangle(s.target, s.src, second, s.params);
    } else if (c.copy) {
        result = DrawMemImg(s.target, s.src, &src, ToInt(c.dest[0]), ToInt(c.dest[1]), s.params);
    } else {
        const QvRect dest = {ToInt(c.dest[0]), ToInt(c.dest[1]), ToInt(c.dest[2]),
                             ToInt(c.dest[3])};
        result = DrawMemImgScaled(s.target, s.src, &src, &dest, s.params);
    }
    return EndSoftDraw(&s, result, c.bounds);
}

// ------------------------------------------------------------------ backends

// Each mode draws through one backend, chosen when the screens are made.
struct DrawBackend {
    int (*graph)(const GraphDraw& c);
    int (*fill)(const QvRect& r, uint32_t rgb);
    int (*shape)(const Shape& shape, const QvRect& bounds, uint32_t rgb);
    int (*clear)();
    int (*capture)(GraphRecord* g, int x1, int y1, int x2, int y2);
};

// Where a shape's spans go: a memory image, or the device.
struct ShapeTarget {
    MEMIMG* image;  // null: the device
    uint32_t rgb;
    BlitParams params;          // the software fill's settings
    const DeviceDrawState* st;  // the device's
};

int FlushShapeSpans(void* context, const ShapeSpan* spans, int count) {
    const ShapeTarget& t = *static_cast<const ShapeTarget*>(context);
    const DrawContext& d = D();
    if (t.image) return FillMemImgSpans(t.image, spans, count, t.rgb, t.params);
    return FillSpans3D(spans, count, t.rgb, &d.drawArea, d.frontOffset, *t.st) == 0 ? 0 : -1;
}

int FillShape(const Shape& shape, const ShapeTarget& target) {
    SpanWriter out(FlushShapeSpans, const_cast<ShapeTarget*>(&target));
    ShapeSpans(shape, D().drawArea, &out);
    return out.Finish();
}

// ---- software: the memimg blitters on the screens' images

int SoftGraph(const GraphDraw& c) {
    return SoftGraphInto(c, false);
}

int SoftFill(const QvRect& r, uint32_t rgb) {
    if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return -1;
    const int result = FillMemImgBlended(target, &r, rgb, Params(0, nullptr));
    SoftDraw none;
    return EndSoftDraw(&none, result, r);
}

int SoftShape(const Shape& shape, const QvRect& bounds, uint32_t rgb) {
    if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return -1;
    const int result = FillShape(shape, {target, rgb, Params(0, nullptr), nullptr});
    SoftDraw none;
    return EndSoftDraw(&none, result, bounds);
}

int SoftClear() {
    const DrawContext& d = D();
    const uint32_t background = g_graphics.backgroundColour & 0xFFFFFF;
    if (d.targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return 0;
    if (d.targetScreen == SCREEN_BACK || d.targetScreen == SCREEN_FRONT) {
        FillMemImg(target, nullptr, background ? MemImgKeyOf(target->format, background) : 0);
    } else {
        // A graph target is cleared by the filled rectangle: bright and blend
        // mode apply, and paletted and alpha graphs stay as they are.
        FillMemImgBlended(target, nullptr, background, Params(0, nullptr));
    }
    if (d.targetDepthMemImg && MemImgHasPixels(d.targetDepthMemImg))
        FillMemImg(d.targetDepthMemImg, nullptr, 0xFFFF);
    if (d.targetScreen == SCREEN_FRONT) {
        const QvRect r = {0, 0, d.targetWidth, d.targetHeight};
        g_graphicsImports.frontAfterDraw(&r);
    }
    return 0;
}

int SoftCapture(GraphRecord* g, int x1, int y1, int x2, int y2) {
    if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    return CaptureDrawTarget(g, x1, y1, x2, y2);
}

// ---- the device: texture graphs as textured triangles, fills as
// coloured ones; a target it cannot draw into is opened and drawn in
// software.

// A fill on the device (a rectangle, or a shape's spans inside rect) in the
// context's blend mode: device(state) draws it; soft(target) draws it in
// software into a target the device cannot draw into, opened over rect.
template <typename Device, typename Soft>
int DeviceFill(const QvRect* rect, Device device, Soft soft) {
    const DrawContext& d = D();
    if (!Device3DReady()) return -1;
    if (g_device3d.targetSuspended) {
        SurfaceLock lock;
        const int opened = BeginSurfaceDraw(rect, &lock);
        if (opened != 0) return opened > 0 ? 0 : -1;
        const int result = soft(lock.target);
        return EndSurfaceDraw(&lock) == 0 ? result : -1;
    }
    SetViewportFromArea(d.drawArea.left, d.drawArea.top, d.drawArea.right, d.drawArea.bottom,
                        d.frontOffset, g_device3d.targetSuspended);
    DeviceDrawState st;
    DeviceDrawStateOf(&st);
    UpdateDiffuseColor(st);
    return device(st);
}

// The device's draw of a graph: the command handed to the device as it
// stands, then the front screen shown where it was drawn on.
int DeviceGraph(const GraphDraw& c) {
    DeviceDraw d;
    const int how = DeviceDrawOf(c.graph, &d);
    // A graph the device cannot draw is drawn in software into the opened
    // target.
    if (how == 0) return SoftGraphInto(c, true);
    if (how < 0) return -1;
    d.quad = c.quad ? 1 : 0;
    if (c.quad) {
        // The device takes top-left, top-right, bottom-left, bottom-right.
        static const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            d.corners[i][0] = static_cast<float>(c.corners[order[i]][0]);
            d.corners[i][1] = static_cast<float>(c.corners[order[i]][1]);
        }
        d.flags = c.transFlag ? DRAW_TRANSPARENT : 0;
    } else {
        if (c.dest[0] == c.dest[2] || c.dest[1] == c.dest[3]) return -1;
        for (int i = 0; i < 4; ++i) {
            d.src[i] = static_cast<float>(c.src[i]);
            d.dest[i] = static_cast<float>(c.dest[i]);
        }
        d.flags = (c.transFlag ? DRAW_TRANSPARENT : 0) | (c.integerPos ? DRAW_INTEGER_POS : 0);
    }
    const int result = DrawTiles3D(d);
    if (D().targetScreen == SCREEN_FRONT) {
        QvRect r = c.bounds;
        ClampRectToArea(&r, &D().drawArea);
        g_graphicsImports.frontAfterDraw(&r);
    }
    return result;
}

int DeviceFillRect(const QvRect& r, uint32_t rgb) {
    const DrawContext& d = D();
    return DeviceFill(
        &r,
        [&](const DeviceDrawState& st) {
            return FillRect3D(r.left, r.top, r.right, r.bottom, rgb, &d.drawArea, d.frontOffset,
                              st) == 0
                       ? 0
                       : -1;
        },
        [&](MEMIMG* target) { return FillMemImgBlended(target, &r, rgb, Params(0, nullptr)); });
}

int DeviceShape(const Shape& shape, const QvRect& bounds, uint32_t rgb) {
    return DeviceFill(
        &bounds,
        [&](const DeviceDrawState& st) {
            return FillShape(shape, {nullptr, rgb, Params(0, nullptr), &st});
        },
        [&](MEMIMG* target) {
            return FillShape(shape, {target, rgb, Params(0, nullptr), nullptr});
        });
}

int DeviceClear() {
    const DrawContext& d = D();
    const uint32_t background = g_graphics.backgroundColour & 0xFFFFFF;
    if (!Device3DReady()) return 0;
    if (g_device3d.targetSuspended) {
        // A graph the device cannot draw into is cleared by the software
        // filled rectangle, as in software mode.
        SurfaceLock lock;
        const int opened = BeginSurfaceDraw(nullptr, &lock);
        if (opened != 0) return opened > 0 ? 0 : -1;
        const int result = FillMemImgBlended(lock.target, nullptr, background, Params(0, nullptr));
        return EndSurfaceDraw(&lock) == 0 ? result : -1;
    }
    ClearTarget3D(background);
    if (d.targetScreen == SCREEN_FRONT) {
        const QvRect r = {0, 0, d.targetWidth, d.targetHeight};
        g_graphicsImports.frontAfterDraw(&r);
    }
    return 0;
}

// The device's capture: the rectangle read back from the render target in
// use (only the engine's own target, never anything else on the desktop)
// and loaded into the graph's parts as an image. The graph must be at least
// the rectangle's size.
int DeviceCapture(GraphRecord* g, int x1, int y1, int x2, int y2) {
    const DrawContext& d = D();
    if (!Device3DReady()) return -1;
    if (x1 < 0 || y1 < 0 || x2 <= x1 || y2 <= y1 || x1 >= d.targetWidth || y1 >= d.targetHeight)
        return -1;
    if (g->width < int64_t{x2} - x1 || g->height < int64_t{y2} - y1) return -1;
    // What runs past the target's edge is not there to copy: the graph
    // keeps its own pixels there.
    x2 = std::min(x2, d.targetWidth);
    y2 = std::min(y2, d.targetHeight);
    // The targets read: a screen's, or each tile's of a graph.
    TargetPart parts[kGraphMaxParts];
    int count = 1;
    const bool screen = d.targetScreen == SCREEN_BACK || d.targetScreen == SCREEN_FRONT;
    if (screen) {
        parts[0] = {d.targetScreen == SCREEN_BACK ? g_device3d.backTarget : g_device3d.frontTarget,
                    0, 0};
        if (!parts[0].target) return -1;
    } else {
        count = GraphTargets(d.targetScreen, parts);
        if (count == 0) return -1;
    }
    const GraphRecord* source = FindGraphRecord(d.targetScreen);
    FlushBatch();
    EndScene3D();
    GraphImage image{};
    MakeColorFormat(&image.format, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    image.width = x2 - x1;
    image.height = y2 - y1;
    image.pitch = image.width * 4;
    image.pixels = EngineAlloc(static_cast<size_t>(image.pitch) * image.height, "Qv3D", __LINE__);
    if (!image.pixels) return -1;
    int result = 0;
    if (screen)
        result = ReadTarget3D(parts[0].target, x1 + d.frontOffset[0], y1 + d.frontOffset[1],
                              image.width, image.height, image.pixels, image.pitch, 0);
    for (int i = 0; !screen && i < count && result == 0; ++i) {
        // The rectangle's part on this target.
        const TextureTile* t = FindTile(source->surfaces[i]);
        const int w = t ? t->tileWidth : d.targetWidth, h = t ? t->tileHeight : d.targetHeight;
        const int l = std::max(x1, parts[i].x), r = std::min(x2, parts[i].x + w);
        const int top = std::max(y1, parts[i].y), b = std::min(y2, parts[i].y + h);
        if (r <= l || b <= top) continue;
        uint8_t* at = static_cast<uint8_t*>(image.pixels) +
                      static_cast<ptrdiff_t>(top - y1) * image.pitch + (l - x1) * 4;
        result = ReadTarget3D(parts[i].target, l - parts[i].x, top - parts[i].y, r - l, b - top, at,
                              image.pitch, 0);
    }
    if (result == 0) result = CopyImageToGraphSurfaces(&image, nullptr, 0, 0, g);
    EngineFree(image.pixels);
    return result;
}

constexpr DrawBackend kSoftwareBackend = {SoftGraph, SoftFill, SoftShape, SoftClear, SoftCapture};
constexpr DrawBackend kDeviceBackend = {DeviceGraph, DeviceFillRect, DeviceShape, DeviceClear,
                                        DeviceCapture};

const DrawBackend* g_backend = &kSoftwareBackend;

const DrawBackend& Backend() {
    return *g_backend;
}

QvRect Corners(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A stretch of c's source onto (x1, y1)-(x2, y2), drawn: point-sampled
// stretches put the corners on whole pixels.
int StretchTo(GraphDraw* c, int x1, int y1, int x2, int y2) {
    c->dest[0] = x1;
    c->dest[1] = y1;
    c->dest[2] = x2;
    c->dest[3] = y2;
    c->integerPos = D().textureFilter == 0;
    c->bounds = Corners(x1, y1, x2, y2);
    return Backend().graph(*c);
}

}  // namespace

void SelectDrawBackend() {
    g_backend = SoftwareScreens() ? &kSoftwareBackend : &kDeviceBackend;
}

// ---------------------------------------------------------------- the calls

int ClearTargetScreenInternal() {
    WaitWhileInactive();
    return Backend().clear();
}

int DrawGraphAtInternal(int x, int y, int handle, int transFlag) {
    GraphDraw c;
    int result;
    if (!ResolveGraphDraw(handle, transFlag, &c, &result)) return result;
    const int w = c.graph->width, h = c.graph->height;
    c.src[2] = w;
    c.src[3] = h;
    c.dest[0] = x;
    c.dest[1] = y;
    c.dest[2] = static_cast<double>(x) + w;
    c.dest[3] = static_cast<double>(y) + h;
    c.copy = true;
    c.integerPos = true;
    c.bounds = {x, y, SatAdd(x, w), SatAdd(y, h)};
    return Backend().graph(c);
}

int DrawGraphStretchedInternal(int x1, int y1, int x2, int y2, int handle, int transFlag) {
    GraphDraw c;
    int result;
    if (!ResolveGraphDraw(handle, transFlag, &c, &result)) return result;
    c.src[2] = c.graph->width;
    c.src[3] = c.graph->height;
    return StretchTo(&c, x1, y1, x2, y2);
}

int DrawGraphMirroredInternal(int x, int y, int handle, int transFlag) {
    WaitWhileInactive();
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    return DrawGraphStretchedInternal(SatAdd(x, g->width), y, x, SatAdd(y, g->height), handle,
                                      transFlag);
}

namespace {

// A graph onto four corners (top-left, top-right, bottom-right,
// bottom-left).
int DrawGraphOnCorners(const double x[4], const double y[4], bool whole, int handle,
                       int transFlag) {
    GraphDraw c;
    int result;
    if (!ResolveGraphDraw(handle, transFlag, &c, &result)) return result;
    c.quad = true;
    c.wholeCorners = whole;
    c.src[2] = c.graph->width;
    c.src[3] = c.graph->height;
    double l = x[0], t = y[0], r = x[0], b = y[0];
    for (int i = 0; i < 4; ++i) {
        c.corners[i][0] = x[i];
        c.corners[i][1] = y[i];
        l = std::min(l, x[i]);
        r = std::max(r, x[i]);
        t = std::min(t, y[i]);
        b = std::max(b, y[i]);
    }
    // The triangles' edges may take the pixels of the right and bottom
    // corners as well.
    c.bounds = {ToInt(std::floor(l)), ToInt(std::floor(t)), SatAdd(ToInt(std::ceil(r)), 1),
                SatAdd(ToInt(std::ceil(b)), 1)};
    return Backend().graph(c);
}

}  // namespace

int DrawGraphCornersInternal(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             int handle, int transFlag) {
    const double x[4] = {static_cast<double>(x1), static_cast<double>(x2), static_cast<double>(x3), static_cast<double>(x4)};
    const double y[4] = {static_cast<double>(y1), static_cast<double>(y2), static_cast<double>(y3), static_cast<double>(y4)};
    return DrawGraphOnCorners(x, y, true, handle, transFlag);
}

int DrawGraphCornersFInternal(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                              float y4, int handle, int transFlag) {
    const double x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    return DrawGraphOnCorners(x, y, false, handle, transFlag);
}

int DrawGraphRegionInternal(int destX, int destY, int srcX, int srcY, int w, int h, int handle,
                            int transFlag, int turnFlag) {
    GraphDraw c;
    int result;
    if (!ResolveGraphDraw(handle, transFlag, &c, &result)) return result;
    c.src[0] = srcX;
    c.src[1] = srcY;
    c.src[2] = static_cast<double>(srcX) + w;
    c.src[3] = static_cast<double>(srcY) + h;
    // A turned region is the region read right to left: a mirrored stretch
    // of the same size.
    c.dest[0] = turnFlag ? static_cast<double>(destX) + w : destX;
    c.dest[1] = destY;
    c.dest[2] = turnFlag ? destX : static_cast<double>(destX) + w;
    c.dest[3] = static_cast<double>(destY) + h;
    c.copy = !turnFlag;
    c.integerPos = !turnFlag || D().textureFilter == 0;
    c.bounds = {destX, destY, SatAdd(destX, w), SatAdd(destY, h)};
    // The device draws no empty region.
    if (c.graph->flags.texture && (w <= 0 || h <= 0)) return -1;
    return Backend().graph(c);
}

int DrawGraphRegionStretchedInternal(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW,
                                     int srcH, int handle, int transFlag) {
    WaitWhileInactive();
    if (!FindGraphRecord(handle)) return -1;
    if (srcW <= 0 || srcH <= 0) return -1;
    GraphDraw c;
    int result;
    if (!ResolveGraphDraw(handle, transFlag, &c, &result)) return result;
    c.src[0] = srcX;
    c.src[1] = srcY;
    c.src[2] = static_cast<double>(srcX) + srcW;
    c.src[3] = static_cast<double>(srcY) + srcH;
    return StretchTo(&c, x1, y1, x2, y2);
}

int CaptureTargetToGraph(int x1, int y1, int x2, int y2, int handle, int) {
    WaitWhileInactive();
    GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    return Backend().capture(g, x1, y1, x2, y2);
}

int DrawFilledBoxInternal(int x1, int y1, int x2, int y2, uint32_t rgb) {
    if (!g_graphics.run.graphicsReady) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x1 == x2 || y1 == y2) return 0;
    WaitWhileInactive();
    if (D().drawAreaEmpty) return 0;
    return Backend().fill({x1, y1, x2, y2}, rgb & 0xFFFFFF);
}

namespace {

// The pixels of a line from (x1, y1) to (x2, y2): step k (0..L, L the
// longer side) lies k along the major axis and round(k * m / L) along the
// minor one, halves rounded up; m is the shorter side. This is exactly the
// error-stepping walk (Bresenham) from end to end, in closed form, so that
// the part of a line inside the draw area is found without walking the
// rest.
struct LinePixels {
    int64_t x1, y1, sx, sy, major, minor;
    bool xMajor;
    int64_t MinorAt(int64_t k) const {
        return static_cast<int64_t>((static_cast<__int128>(2) * minor * k + major) / (2 * major));
    }
    void At(int64_t k, int64_t* x, int64_t* y) const {
        const int64_t a = k, b = MinorAt(k);
        *x = x1 + sx * (xMajor ? a : b);
        *y = y1 + sy * (xMajor ? b : a);
    }
};

// The steps [*lo, *hi] of the line whose coordinate along one axis lies in
// [from, to): the coordinate is start + s * f(k) with f rising with k.
template <typename F>
void StepsInside(int64_t start, int64_t s, int64_t from, int64_t to, int64_t last, F f,
                 int64_t* lo, int64_t* hi) {
    auto inside = [&](int64_t k) {
        const int64_t v = start + s * f(k);
        return v >= from && v < to;
    };
    // Before the range: the coordinate has not reached it yet.
    auto before = [&](int64_t k) {
        const int64_t v = start + s * f(k);
        return s > 0 ? v < from : v >= to;
    };
    int64_t a = 0, b = last + 1;  // the first step not before the range
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (before(m)) a = m + 1; else b = m;
    }
    int64_t c = a, e = last + 1;  // the first step past the range
    while (c < e) {
        const int64_t m = c + (e - c) / 2;
        if (inside(m)) c = m + 1; else e = m;
    }
    *lo = std::max(*lo, a);
    *hi = std::min(*hi, c - 1);
}

}  // namespace

int DrawLineInternal(int x1, int y1, int x2, int y2, uint32_t rgb) {
    if (!g_graphics.run.graphicsReady) return -1;
    // Straight lines are one box (held to the draw area, so that a far end
    // costs nothing); any other is drawn pixel by pixel, each pixel a
    // one-pixel box so that both paths agree.
    const QvRect a = D().drawArea;
    auto hold = [](int64_t v, int lo, int hi) {
        return static_cast<int>(v < lo - 1 ? lo - 1 : v > hi + 1 ? hi + 1 : v);
    };
    if (y1 == y2)
        return DrawFilledBoxInternal(hold(std::min(x1, x2), a.left, a.right),
                                     hold(y1, a.top, a.bottom),
                                     hold(int64_t{std::max(x1, x2)} + 1, a.left, a.right),
                                     hold(int64_t{y1} + 1, a.top, a.bottom), rgb);
    if (x1 == x2)
        return DrawFilledBoxInternal(hold(x1, a.left, a.right),
                                     hold(std::min(y1, y2), a.top, a.bottom),
                                     hold(int64_t{x1} + 1, a.left, a.right),
                                     hold(int64_t{std::max(y1, y2)} + 1, a.top, a.bottom), rgb);
    LinePixels line;
    line.x1 = x1;
    line.y1 = y1;
    line.sx = x1 < x2 ? 1 : -1;
    line.sy = y1 < y2 ? 1 : -1;
    const int64_t dx = std::abs(int64_t{x2} - x1), dy = std::abs(int64_t{y2} - y1);
    line.xMajor = dx >= dy;
    line.major = line.xMajor ? dx : dy;
    line.minor = line.xMajor ? dy : dx;
    int64_t lo = 0, hi = line.major;
    auto major = [](int64_t k) { return k; };
    auto minor = [&line](int64_t k) { return line.MinorAt(k); };
    if (line.xMajor) {
        StepsInside(x1, line.sx, a.left, a.right, line.major, major, &lo, &hi);
        StepsInside(y1, line.sy, a.top, a.bottom, line.major, minor, &lo, &hi);
    } else {
        StepsInside(y1, line.sy, a.top, a.bottom, line.major, major, &lo, &hi);
        StepsInside(x1, line.sx, a.left, a.right, line.major, minor, &lo, &hi);
    }
    for (int64_t k = lo; k <= hi; ++k) {
        int64_t x, y;
        line.At(k, &x, &y);
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (DrawFilledBoxInternal(px, py, px + 1, py + 1, rgb) != 0) return -1;
    }
    return 0;
}

int DrawGraphRotatedInternal(int x, int y, double scale, double angle, int handle, int transFlag) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    // The graph's corners around its centre, scaled and turned, placed on
    // (x, y): top-left, top-right, bottom-right, bottom-left.
    const double hw = g->width * scale / 2, hh = g->height * scale / 2;
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
    int px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = static_cast<int>(std::lround(x + cx[i] * c - cy[i] * s));
        py[i] = static_cast<int>(std::lround(y + cx[i] * s + cy[i] * c));
    }
    return DrawGraphCornersInternal(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], handle,
                                    transFlag);
}

void SetBackgroundColourInternal(uint32_t rgb) {
    g_graphics.backgroundColour = rgb & 0xFFFFFF;
}

int DrawShapeInternal(const Shape& shape, uint32_t rgb) {
    if (!g_graphics.run.graphicsReady) return -1;
    WaitWhileInactive();
    if (D().drawAreaEmpty) return 0;
    // Only the rows and columns inside the draw area are ever worked out.
    const QvRect bounds = ShapeBounds(shape, D().drawArea);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return 0;
    return Backend().shape(shape, bounds, rgb & 0xFFFFFF);
}
