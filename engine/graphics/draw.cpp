// The draw state, the draw target, and the draw calls that hand each graph
// to the 2D surface path.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/window.h"
#include "display/display.h"
#include "display/screen.h"
#include "display/surface2d.h"
#include "graphics/graph.h"

namespace {

DrawState& D() {
    return g_graphics.draw;
}

// Drawing onto the front screen in software is shown at once.
bool FrontInSoftware() {
    return SoftwareScreens() && D().targetScreen == SCREEN_FRONT;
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
    DrawState& d = D();
    float t[16];
    Multiply(d.world, d.view, t);
    Multiply(t, d.projection, t);
    Multiply(t, d.viewport, d.combined);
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
    const float w = static_cast<float>(g_display.screenWidth ? g_display.screenWidth : 640);
    const float h = static_cast<float>(g_display.screenHeight ? g_display.screenHeight : 480);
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
    DrawState& d = D();
    d.requestedArea[0] = x1;
    d.requestedArea[1] = y1;
    d.requestedArea[2] = x2;
    d.requestedArea[3] = y2;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    int limitW, limitH;
    if (d.targetScreen == SCREEN_BACK || d.targetScreen == SCREEN_FRONT) {
        QueryGraphSize(d.targetScreen, &limitW, &limitH);
        const WindowState& w = g_window;
        if (d.targetScreen == SCREEN_FRONT && w.windowExists && w.settings.windowed) {
            // Only the part of the window's client area that lies on the
            // desktop can be drawn on. The left and top edges (after the
            // corners are put in order) are raised to the desktop's edge,
            // never lowered below what was asked.
            const int cx = w.clientX, cy = w.clientY;
            if (cx < 0 && x1 < -cx) x1 = -cx;
            if (cy < 0 && y1 < -cy) y1 = -cy;
            if (w.desktopW > 0 && static_cast<int64_t>(cx) + limitW >= w.desktopW)
                limitW = w.desktopW - cx;
            if (w.desktopH > 0 && static_cast<int64_t>(cy) + limitH >= w.desktopH)
                limitH = w.desktopH - cy;
            if (limitW < 0) limitW = 0;
            if (limitH < 0) limitH = 0;
        }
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
    g_memImgDraw.drawArea = {x1, y1, x2, y2};
    d.drawAreaF[0] = static_cast<float>(x1);
    d.drawAreaF[1] = static_cast<float>(y1);
    d.drawAreaF[2] = static_cast<float>(x2);
    d.drawAreaF[3] = static_cast<float>(y2);
    d.drawAreaEmpty = x1 == x2 || y1 == y2;
    return 0;
}

int ReapplyDrawClip() {
    if (!g_graphics.graphicsReady) return 0;
    const int* r = D().requestedArea;
    return SetDrawClip(r[0], r[1], r[2], r[3]);
}

int GetDrawClip(QvRect* out) {
    *out = g_memImgDraw.drawArea;
    return 0;
}

int GetTargetScreen() {
    return D().targetScreen;
}

int SetBlendState(int mode, int param) {
    if (mode == g_memImgDraw.blendMode && param == g_memImgDraw.blendParam) return 0;
    WaitWhileInactive();
    g_memImgDraw.blendMode = mode;
    g_memImgDraw.blendParam = param < 0 ? 0 : param > 255 ? 255 : param;
    return 0;
}

int SetBrightColor(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    g_memImgDraw.drawBright[0] = static_cast<uint8_t>(rgb);
    g_memImgDraw.drawBright[1] = static_cast<uint8_t>(rgb >> 8);
    g_memImgDraw.drawBright[2] = static_cast<uint8_t>(rgb >> 16);
    return 0;
}

int SetBrightRgb(int red, int green, int blue) {
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    g_memImgDraw.drawBright[0] = clamp(blue);
    g_memImgDraw.drawBright[1] = clamp(green);
    g_memImgDraw.drawBright[2] = clamp(red);
    return 0;
}

int SelectBlendGraph(int handle, int ratio, int range) {
    DrawState& d = D();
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

int SetTextureFilter(int mode) {
    // Only the 3D path samples with a filter; none exists here.
    D().textureFilter = mode;
    return 0;
}

int SetTargetScreenInternal(int screen) {
    GraphicsState& g = g_graphics;
    if (!g.graphicsReady) return -1;
    WaitWhileInactive();
    DrawState& d = D();
    const int old = d.targetScreen;
    if (SelectDrawTarget(screen) != 0) {
        // The old target is selected again, so a failed call changes nothing.
        SelectDrawTarget(old);
        return -1;
    }
    d.targetScreen = screen;
    memset(d.frontOffset, 0, sizeof d.frontOffset);
    int w = 0, h = 0;
    QueryGraphSize(screen, &w, &h);
    if (w == d.targetWidth && h == d.targetHeight) {
        const QvRect a = g_memImgDraw.drawArea;
        SetDrawClip(a.left, a.top, a.right, a.bottom);
    } else {
        SetDrawClip(0, 0, w, h);
    }
    d.targetWidth = w;
    d.targetHeight = h;
    SetTargetCamera(w, h);
    return 0;
}

int ClearTargetScreenInternal() {
    WaitWhileInactive();
    ClearDrawTarget();
    if (FrontInSoftware()) {
        const QvRect r = {0, 0, D().targetWidth, D().targetHeight};
        RefreshFrontRect(&r);
    }
    return 0;
}

namespace {

// Steps common to the draw calls; null when the call ends before drawing
// (*result tells how).
const GraphRecord* BeginDraw(int handle, int* result) {
    *result = 0;
    if (D().drawAreaEmpty) return nullptr;
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) {
        *result = -1;
        return nullptr;
    }
    if (D().blendGraph != -1) {
        const GraphRecord* b = FindGraphRecord(D().blendGraph);
        if (!b || b->width < g->width || b->height < g->height) {
            *result = -1;
            return nullptr;
        }
    }
    WaitWhileInactive();
    if (FrontInSoftware() && g_screens.frontStale) SyncFrontMemImg();
    return g;
}

void EndDraw(int x1, int y1, int x2, int y2) {
    if (!FrontInSoftware()) return;
    QvRect r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    ClampRectToArea(&r, &g_memImgDraw.drawArea);
    RefreshFrontRect(&r);
}

}  // namespace

int DrawGraphAtInternal(int x, int y, int handle, int transFlag) {
    int result;
    const GraphRecord* g = BeginDraw(handle, &result);
    if (!g) return result;
    result = DrawGraphSurface(x, y, g, transFlag);
    EndDraw(x, y, x + g->width, y + g->height);
    return result;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int handle, int transFlag) {
    int result;
    const GraphRecord* g = BeginDraw(handle, &result);
    if (!g) return result;
    result = DrawGraphScaled(x1, y1, x2, y2, g, transFlag);
    EndDraw(x1, y1, x2, y2);
    return result;
}

int DrawGraphMirrored(int x, int y, int handle, int transFlag) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    return DrawGraphStretched(x + g->width, y, x, y + g->height, handle, transFlag);
}

int DrawGraphCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle,
                     int transFlag) {
    int result;
    const GraphRecord* g = BeginDraw(handle, &result);
    if (!g) return result;
    // The 2D path takes top-left, top-right, bottom-left, bottom-right.
    result = DrawGraphQuad(x1, y1, x2, y2, x4, y4, x3, y3, g, transFlag);
    const int xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    int l = xs[0], t = ys[0], r = xs[0], b = ys[0];
    for (int i = 1; i < 4; ++i) {
        l = xs[i] < l ? xs[i] : l;
        r = xs[i] > r ? xs[i] : r;
        t = ys[i] < t ? ys[i] : t;
        b = ys[i] > b ? ys[i] : b;
    }
    EndDraw(l, t, r, b);
    return result;
}

namespace {

// Runs draw with the draw area narrowed to rect, then puts the area back.
template <typename Draw>
int WithNarrowedArea(QvRect rect, Draw draw) {
    DrawState& d = D();
    const QvRect saved = g_memImgDraw.drawArea;
    float savedF[4];
    memcpy(savedF, d.drawAreaF, sizeof savedF);
    const int savedEmpty = d.drawAreaEmpty;
    ClampRectToArea(&rect, &saved);
    g_memImgDraw.drawArea = rect;
    d.drawAreaF[0] = static_cast<float>(rect.left);
    d.drawAreaF[1] = static_cast<float>(rect.top);
    d.drawAreaF[2] = static_cast<float>(rect.right);
    d.drawAreaF[3] = static_cast<float>(rect.bottom);
    d.drawAreaEmpty = rect.left == rect.right || rect.top == rect.bottom;
    const int result = draw();
    g_memImgDraw.drawArea = saved;
    memcpy(d.drawAreaF, savedF, sizeof savedF);
    d.drawAreaEmpty = savedEmpty;
    return result;
}

}  // namespace

int DrawGraphRegionInternal(int destX, int destY, int srcX, int srcY, int w, int h, int handle,
                            int transFlag, int turnFlag) {
    return WithNarrowedArea({destX, destY, destX + w, destY + h}, [&]() {
        if (!turnFlag) return DrawGraphAtInternal(destX - srcX, destY - srcY, handle, transFlag);
        const GraphRecord* g = FindGraphRecord(handle);
        if (!g) return -1;
        return DrawGraphMirrored(destX + srcX + w - g->width, destY - srcY, handle, transFlag);
    });
}

int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW, int srcH,
                             int handle, int transFlag) {
    const GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    if (srcW <= 0 || srcH <= 0) return -1;
    // The whole graph is scaled by destination size / source size and placed
    // so that the source rectangle lands on the destination; the clip keeps
    // the rest out.
    const int64_t dw = static_cast<int64_t>(x2) - x1, dh = static_cast<int64_t>(y2) - y1;
    const int gx1 = static_cast<int>(x1 - srcX * dw / srcW);
    const int gy1 = static_cast<int>(y1 - srcY * dh / srcH);
    const int gx2 = static_cast<int>(gx1 + g->width * dw / srcW);
    const int gy2 = static_cast<int>(gy1 + g->height * dh / srcH);
    // The clip is the destination rectangle with its corners in order: a
    // mirrored destination (x2 < x1 or y2 < y1) covers the same pixels.
    const QvRect dest = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1,
                         y1 < y2 ? y2 : y1};
    return WithNarrowedArea(
        dest, [&]() { return DrawGraphStretched(gx1, gy1, gx2, gy2, handle, transFlag); });
}

int CaptureTargetToGraph(int x1, int y1, int x2, int y2, int handle, int) {
    GraphRecord* g = FindGraphRecord(handle);
    if (!g) return -1;
    WaitWhileInactive();
    return CaptureDrawTarget(g, x1, y1, x2, y2);
}
