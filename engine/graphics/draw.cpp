// The draw context, the draw target, and the draw calls. A draw call checks
// its graph, reads the context, and hands the images and every setting to
// the blitter in one call.
#include <algorithm>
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

// The render target of a texture graph of one tile, 0 for anything else.
uint32_t GraphTarget(int handle) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g || !g->flags.texture || g->surfaceCount != 1) return 0;
    const TextureTile* t = FindTile(g->surfaces[0]);
    const ImageSurface* img = t ? FindImageSurface(t->imageSurface) : nullptr;
    return img ? img->target : 0;
}

// The texture graph of handle about to be drawn, or null (a 2D graph or
// none). A movie's graph gets the frame of the moment first, as a 2D one
// does when its draw begins.
const GraphRecord* TextureGraph(int handle) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g || !g->flags.texture) return nullptr;
    if (g->movieHandle != -1 && !D().drawAreaEmpty) g_graphicsImports.updateMovieFrame(handle);
    return g;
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
        // A texture graph is drawn into by the device only: its one tile's
        // texture must be a render target.
        const TextureTile* t = g->surfaceCount == 1 ? FindTile(g->surfaces[0]) : nullptr;
        const ImageSurface* img = t ? FindImageSurface(t->imageSurface) : nullptr;
        if (!img || !img->target) return -1;
        // Whatever the memory picture still had to give the texture goes
        // now: from here on the device draws into the texture itself, and
        // the picture is read back from it before it is read or written.
        ImageSurfaceTexture(t->imageSurface);
        FindImageSurface(t->imageSurface)->targetDrawn = 1;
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
    if (Hardware()) SelectRenderTarget3D(screen, GraphTarget(screen));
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

// Drawing onto the front screen in software is shown at once.
bool FrontInSoftware() {
    return SoftwareScreens() && D().targetScreen == SCREEN_FRONT;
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

// What one software draw reads: the target, the graph's pixels and the
// blend graph's, the last two possibly views held here (so it is used where
// it is made, never copied), and the settings.
struct SoftDraw {
    const GraphRecord* graph = nullptr;
    MEMIMG* target = nullptr;
    MEMIMG* src = nullptr;
    BlitParams params;
    MEMIMG view, blendView;
    SurfaceLock lock;
    bool locked = false;
};

// The steps every draw call starts with. 1: draw; 0: the call ends here
// with *result (0 when the draw area is empty, -1 for a bad graph or one
// that cannot be drawn). dest: the rectangle the draw may change (in
// hardware mode the part of the target opened for it).
int BeginDraw(int handle, int transFlag, SoftDraw* s, int* result, QvRect dest) {
    // The wait pumps messages, and an activation may rebuild the display and
    // every graph: nothing is looked up before it.
    WaitWhileInactive();
    *result = 0;
    if (D().drawAreaEmpty) return 0;
    *result = -1;
    s->graph = FindGraphRecord(handle);
    if (!s->graph) return 0;
    const MEMIMG* blend = nullptr;
    if (D().blendGraph != -1) {
        const GraphRecord* b = FindGraphRecord(D().blendGraph);
        if (!b || b->width < s->graph->width || b->height < s->graph->height) return 0;
        blend = BlendGraphImage(&s->blendView);
    }
    if (s->graph->movieHandle != -1) g_graphicsImports.updateMovieFrame(handle);
    const Surface2D* part =
        s->graph->surfaceCount > 0 ? FindSurface2D(s->graph->surfaces[0]) : nullptr;
    if (!part) return 0;
    s->src = Surface2DMemImg(part, &s->view);
    if (!s->src) return 0;
    if (!SoftwareScreens()) {
        const int opened = BeginSurfaceDraw(&dest, &s->lock);
        if (opened != 0) {
            *result = opened > 0 ? 0 : -1;
            return 0;
        }
        s->locked = true;
        s->target = s->lock.target;
    } else {
        if (FrontInSoftware()) g_graphicsImports.frontBeforeDraw();
        s->target = CurrentTargetMemImg();
        if (!s->target) return 0;
    }
    s->params = Params(transFlag, blend);
    return 1;
}

// Shows what a draw on the front screen changed: the corners' rectangle
// inside the draw area; in hardware mode the opened target is written back.
int EndDraw(SoftDraw* s, int result, int x1, int y1, int x2, int y2) {
    if (s->locked) {
        s->locked = false;
        return EndSurfaceDraw(&s->lock) == 0 ? result : -1;
    }
    if (!FrontInSoftware()) return result;
    QvRect r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    ClampRectToArea(&r, &D().drawArea);
    g_graphicsImports.frontAfterDraw(&r);
    return result;
}

QvRect Corners(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

}  // namespace

int ClearTargetScreenInternal() {
    WaitWhileInactive();
    const DrawContext& d = D();
    const uint32_t background = g_graphics.backgroundColour & 0xFFFFFF;
    if (Hardware()) {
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
    if (FrontInSoftware()) g_graphicsImports.frontBeforeDraw();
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
    if (FrontInSoftware()) {
        const QvRect r = {0, 0, d.targetWidth, d.targetHeight};
        g_graphicsImports.frontAfterDraw(&r);
    }
    return 0;
}

namespace {

// A draw on the device, then the front screen shown where it was drawn on.
template <typename Draw>
int Draw3DWithMode(int x1, int y1, int x2, int y2, Draw draw) {
    DrawContext& d = D();
    WaitWhileInactive();
    if (d.drawAreaEmpty) return 0;
    const int result = draw();
    if (d.targetScreen == SCREEN_FRONT) {
        QvRect r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
        ClampRectToArea(&r, &d.drawArea);
        g_graphicsImports.frontAfterDraw(&r);
    }
    return result;
}

}  // namespace

int DrawGraphAtInternal(int x, int y, int handle, int transFlag) {
    WaitWhileInactive();
    if (const GraphRecord* g = TextureGraph(handle))
        return Draw3DWithMode(x, y, x + g->width, y + g->height, [&] {
            return DrawGraph3D(static_cast<float>(x), static_cast<float>(y), g, transFlag, 1);
        });
    SoftDraw s;
    int result;
    const GraphRecord* g = FindGraphRecord(handle);
    const QvRect dest = g ? QvRect{x, y, x + g->width, y + g->height} : QvRect{};
    if (!BeginDraw(handle, transFlag, &s, &result, dest)) return result;
    result = DrawMemImg(s.target, s.src, nullptr, x, y, s.params);
    return EndDraw(&s, result, x, y, x + s.graph->width, y + s.graph->height);
}

int DrawGraphStretchedInternal(int x1, int y1, int x2, int y2, int handle, int transFlag) {
    WaitWhileInactive();
    if (const GraphRecord* g = TextureGraph(handle))
        return Draw3DWithMode(x1, y1, x2, y2, [&] {
            return DrawGraphStretched3D(static_cast<float>(x1), static_cast<float>(y1),
                                        static_cast<float>(x2), static_cast<float>(y2), g,
                                        transFlag, 1);
        });
    SoftDraw s;
    int result;
    if (!BeginDraw(handle, transFlag, &s, &result, Corners(x1, y1, x2, y2))) return result;
    const QvRect dest = {x1, y1, x2, y2};
    result = DrawMemImgScaled(s.target, s.src, nullptr, &dest, s.params);
    return EndDraw(&s, result, x1, y1, x2, y2);
}

int DrawGraphMirroredInternal(int x, int y, int handle, int transFlag) {
    WaitWhileInactive();
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    return DrawGraphStretchedInternal(x + g->width, y, x, y + g->height, handle, transFlag);
}

namespace {

// The quad through the 3D device: corners top-left, top-right, bottom-right,
// bottom-left, at any sub-pixel place.
int DrawCorners3D(const GraphRecord* g, float x1, float y1, float x2, float y2, float x3, float y3,
                  float x4, float y4, int transFlag) {
    const float c[4][2] = {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}};
    const int l = static_cast<int>(std::floor(std::min({x1, x2, x3, x4})));
    const int r = static_cast<int>(std::ceil(std::max({x1, x2, x3, x4})));
    const int t = static_cast<int>(std::floor(std::min({y1, y2, y3, y4})));
    const int b = static_cast<int>(std::ceil(std::max({y1, y2, y3, y4})));
    return Draw3DWithMode(l, t, r, b, [&] { return DrawGraphQuad3D(c, g, transFlag); });
}

// The quad in software: two triangles on whole pixels.
int DrawCornersSoft(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle,
                    int transFlag) {
    SoftDraw s;
    int result;
    const int xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    int l = xs[0], t = ys[0], r = xs[0], b = ys[0];
    for (int i = 1; i < 4; ++i) {
        l = xs[i] < l ? xs[i] : l;
        r = xs[i] > r ? xs[i] : r;
        t = ys[i] < t ? ys[i] : t;
        b = ys[i] > b ? ys[i] : b;
    }
    // The triangles' edges may take the pixels of the right and bottom
    // corners as well.
    if (!BeginDraw(handle, transFlag, &s, &result, QvRect{l, t, r + 1, b + 1})) return result;
    // Two triangles: top-left, top-right, bottom-left and top-right,
    // bottom-left, bottom-right (the corners come clockwise from top-left).
    const int w = s.graph->width, h = s.graph->height;
    const int first[3][4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x4, y4, 0, h}};
    const int second[3][4] = {{x2, y2, w, 0}, {x4, y4, 0, h}, {x3, y3, w, h}};
    result = DrawMemImgTriangle(s.target, s.src, first, s.params);
    if (result == 0) result = DrawMemImgTriangle(s.target, s.src, second, s.params);
    return EndDraw(&s, result, l, t, r, b);
}

// The software renderer places corners on whole pixels: the nearest one.
int NearestPixel(float v) {
    return static_cast<int>(std::floor(v + 0.5f));
}

}  // namespace

int DrawGraphCornersInternal(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             int handle, int transFlag) {
    WaitWhileInactive();
    if (const GraphRecord* g = TextureGraph(handle))
        return DrawCorners3D(g, static_cast<float>(x1), static_cast<float>(y1),
                             static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(x3),
                             static_cast<float>(y3), static_cast<float>(x4), static_cast<float>(y4),
                             transFlag);
    return DrawCornersSoft(x1, y1, x2, y2, x3, y3, x4, y4, handle, transFlag);
}

int DrawGraphCornersFInternal(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                              float y4, int handle, int transFlag) {
    WaitWhileInactive();
    if (const GraphRecord* g = TextureGraph(handle))
        return DrawCorners3D(g, x1, y1, x2, y2, x3, y3, x4, y4, transFlag);
    return DrawCornersSoft(NearestPixel(x1), NearestPixel(y1), NearestPixel(x2), NearestPixel(y2),
                           NearestPixel(x3), NearestPixel(y3), NearestPixel(x4), NearestPixel(y4),
                           handle, transFlag);
}

int DrawGraphRegionInternal(int destX, int destY, int srcX, int srcY, int w, int h, int handle,
                            int transFlag, int turnFlag) {
    WaitWhileInactive();
    if (const GraphRecord* g = TextureGraph(handle))
        return Draw3DWithMode(destX, destY, destX + w, destY + h, [&] {
            return DrawGraphRegion3D(destX, destY, srcX, srcY, w, h, g, transFlag, turnFlag);
        });
    SoftDraw s;
    int result;
    if (!BeginDraw(handle, transFlag, &s, &result, QvRect{destX, destY, destX + w, destY + h}))
        return result;
    const QvRect src = {srcX, srcY, srcX + w, srcY + h};
    if (!turnFlag) {
        result = DrawMemImg(s.target, s.src, &src, destX, destY, s.params);
    } else {
        // A turned region is the region read right to left: a mirrored
        // stretch of the same size.
        const QvRect dest = {destX + w, destY, destX, destY + h};
        result = DrawMemImgScaled(s.target, s.src, &src, &dest, s.params);
    }
    return EndDraw(&s, result, destX, destY, destX + w, destY + h);
}

int DrawGraphRegionStretchedInternal(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW, int srcH,
                             int handle, int transFlag) {
    WaitWhileInactive();
    if (!FindGraphRecord(handle)) return -1;
    if (srcW <= 0 || srcH <= 0) return -1;
    if (const GraphRecord* g = TextureGraph(handle))
        return Draw3DWithMode(x1, y1, x2, y2, [&] {
            return DrawGraphRegionStretched3D(x1, y1, x2, y2, srcX, srcY, srcW, srcH, g,
                                              transFlag);
        });
    SoftDraw s;
    int result;
    if (!BeginDraw(handle, transFlag, &s, &result, Corners(x1, y1, x2, y2))) return result;
    const QvRect src = {srcX, srcY, srcX + srcW, srcY + srcH};
    const QvRect dest = {x1, y1, x2, y2};
    result = DrawMemImgScaled(s.target, s.src, &src, &dest, s.params);
    return EndDraw(&s, result, x1, y1, x2, y2);
}

namespace {

// The device's capture: the rectangle read back from the render target in
// use (only the engine's own target, never anything else on the desktop)
// and loaded into the graph's parts as an image. The graph must be at least
// the rectangle's size.
int CaptureTarget3D(GraphRecord* g, int x1, int y1, int x2, int y2) {
    const DrawContext& d = D();
    if (x1 < 0 || y1 < 0 || x2 <= x1 || y2 <= y1 || x2 > d.targetWidth || y2 > d.targetHeight)
        return -1;
    if (g->width < x2 - x1 || g->height < y2 - y1) return -1;
    const uint32_t target = d.targetScreen == SCREEN_BACK    ? g_device3d.backTarget
                            : d.targetScreen == SCREEN_FRONT ? g_device3d.frontTarget
                                                             : GraphTarget(d.targetScreen);
    if (!target) return -1;
    FlushBatch();
    EndScene3D();
    GraphImage image{};
    MakeColorFormat(&image.format, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    image.width = x2 - x1;
    image.height = y2 - y1;
    image.pitch = image.width * 4;
    image.pixels = EngineAlloc(static_cast<size_t>(image.pitch) * image.height, "Qv3D", __LINE__);
    if (!image.pixels) return -1;
    int result = ReadTarget3D(target, x1 + d.frontOffset[0], y1 + d.frontOffset[1], image.width,
                              image.height, image.pixels, image.pitch, 0);
    if (result == 0) result = CopyImageToGraphSurfaces(&image, nullptr, 0, 0, g);
    EngineFree(image.pixels);
    return result;
}

}  // namespace

int CaptureTargetToGraph(int x1, int y1, int x2, int y2, int handle, int) {
    WaitWhileInactive();
    GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    if (Hardware()) return CaptureTarget3D(g, x1, y1, x2, y2);
    if (D().targetScreen == SCREEN_FRONT) g_graphicsImports.frontBeforeDraw();
    return CaptureDrawTarget(g, x1, y1, x2, y2);
}

namespace {

// A fill on the device (a rectangle, or a shape's spans inside rect) in the
// context's blend mode.
template <typename Fill>
int DeviceFill(const QvRect&, Fill fill) {
    DeviceDrawState st;
    DeviceDrawStateOf(&st);
    UpdateDiffuseColor(st);
    return fill(st);
}

}  // namespace

int DrawFilledBoxInternal(int x1, int y1, int x2, int y2, uint32_t rgb) {
    DrawContext& d = D();
    if (!g_graphics.run.graphicsReady) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x1 == x2 || y1 == y2) return 0;
    rgb &= 0xFFFFFF;
    if (!SoftwareScreens()) {
        WaitWhileInactive();
        if (d.drawAreaEmpty) return 0;
        if (!Device3DReady()) return -1;
        if (g_device3d.targetSuspended) {
            // A target the device cannot draw into is filled in software.
            SurfaceLock lock;
            const QvRect r = {x1, y1, x2, y2};
            const int opened = BeginSurfaceDraw(&r, &lock);
            if (opened != 0) return opened > 0 ? 0 : -1;
            const int result = FillMemImgBlended(lock.target, &r, rgb, Params(0, nullptr));
            return EndSurfaceDraw(&lock) == 0 ? result : -1;
        }
        SetViewportFromArea(d.drawArea.left, d.drawArea.top, d.drawArea.right, d.drawArea.bottom,
                            d.frontOffset, g_device3d.targetSuspended);
        return DeviceFill({x1, y1, x2, y2}, [&](const DeviceDrawState& st) {
            return FillRect3D(x1, y1, x2, y2, rgb, &d.drawArea, d.frontOffset, st) == 0 ? 0 : -1;
        });
    }
    WaitWhileInactive();
    if (d.drawAreaEmpty) return 0;
    if (FrontInSoftware()) g_graphicsImports.frontBeforeDraw();
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return -1;
    const QvRect r = {x1, y1, x2, y2};
    const int result = FillMemImgBlended(target, &r, rgb, Params(0, nullptr));
    SoftDraw none;
    return EndDraw(&none, result, x1, y1, x2, y2);
}

int DrawLineInternal(int x1, int y1, int x2, int y2, uint32_t rgb) {
    // Straight lines are one box; any other is stepped pixel by pixel
    // (Bresenham), each pixel a one-pixel box so that both paths agree.
    if (y1 == y2) return DrawFilledBoxInternal(std::min(x1, x2), y1, std::max(x1, x2) + 1, y1 + 1, rgb);
    if (x1 == x2) return DrawFilledBoxInternal(x1, std::min(y1, y2), x1 + 1, std::max(y1, y2) + 1, rgb);
    const int64_t dx = std::abs(int64_t{x2} - x1), dy = -std::abs(int64_t{y2} - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    int x = x1, y = y1;
    // A line far outside the target still ends; each step moves one pixel.
    for (int64_t steps = 0; steps <= dx - dy; ++steps) {
        if (DrawFilledBoxInternal(x, y, x + 1, y + 1, rgb) != 0) return -1;
        if (x == x2 && y == y2) break;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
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

namespace {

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

}  // namespace

int DrawShapeInternal(const Shape& shape, uint32_t rgb) {
    DrawContext& d = D();
    if (!g_graphics.run.graphicsReady) return -1;
    rgb &= 0xFFFFFF;
    WaitWhileInactive();
    if (d.drawAreaEmpty) return 0;
    // Only the rows and columns inside the draw area are ever worked out.
    const QvRect bounds = ShapeBounds(shape, d.drawArea);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return 0;
    if (!SoftwareScreens()) {
        if (!Device3DReady()) return -1;
        if (g_device3d.targetSuspended) {
            // A target the device cannot draw into is drawn in software.
            SurfaceLock lock;
            const int opened = BeginSurfaceDraw(&bounds, &lock);
            if (opened != 0) return opened > 0 ? 0 : -1;
            const int result = FillShape(shape, {lock.target, rgb, Params(0, nullptr), nullptr});
            return EndSurfaceDraw(&lock) == 0 ? result : -1;
        }
        SetViewportFromArea(d.drawArea.left, d.drawArea.top, d.drawArea.right, d.drawArea.bottom,
                            d.frontOffset, g_device3d.targetSuspended);
        return DeviceFill(bounds, [&](const DeviceDrawState& st) {
            return FillShape(shape, {nullptr, rgb, Params(0, nullptr), &st});
        });
    }
    if (FrontInSoftware()) g_graphicsImports.frontBeforeDraw();
    MEMIMG* target = CurrentTargetMemImg();
    if (!target) return -1;
    const int result = FillShape(shape, {target, rgb, Params(0, nullptr), nullptr});
    SoftDraw none;
    return EndDraw(&none, result, bounds.left, bounds.top, bounds.right, bounds.bottom);
}
