// Public calls of graphs, drawing and presenting.
#include <cmath>

#include "core/call_lock.h"
#include "core/log.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "qv.h"

extern "C" {

int LoadGraphFromFile(const char* path) {
    CallLockGuard lock;
    if (!path) return -1;
    return LoadGraphFile(path, 1, 0);
}

int LoadDividedGraphFromFile(const char* path, int total, int across, int down, int cellWidth,
                             int cellHeight, int* handles) {
    CallLockGuard lock;
    if (!path) return -1;
    return LoadDividedGraphFile(path, total, across, down, cellWidth, cellHeight, handles, 1);
}

int SetTransparentColor(int red, int green, int blue) {
    CallLockGuard lock;
    return SetTransparentColorInternal(red, green, blue);
}

int SetTargetScreen(int screen) {
    CallLockGuard lock;
    return SetTargetScreenInternal(screen);
}

int ClearTargetScreen(void) {
    CallLockGuard lock;
    return ClearTargetScreenInternal();
}

int DrawGraphAt(int x, int y, int graph, int transparent) {
    CallLockGuard lock;
    return DrawGraphAtInternal(x, y, graph, transparent);
}

int DrawGraphRegion(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int turn) {
    CallLockGuard lock;
    return DrawGraphRegionInternal(destX, destY, srcX, srcY, width, height, graph, transparent,
                                   turn);
}

int PresentScreen(void) {
    CallLockGuard lock;
    return ScreenFlip();
}

int SetDrawBlendMode(int mode, int param) {
    CallLockGuard lock;
    if (mode < BLEND_NONE || mode > BLEND_MUL) return LogAdd("SetDrawBlendMode: 合成モードが不正です\n");
    return SetBlendState(mode, param);
}

int SetDrawBright(int red, int green, int blue) {
    CallLockGuard lock;
    return SetBrightRgb(red, green, blue);
}

int SetDrawBlendGraph(int graph, int ratio, int range) {
    CallLockGuard lock;
    if (SelectBlendGraph(graph, ratio, range) != 0)
        return LogAdd("SetDrawBlendGraph: ハンドルが不正です\n");
    return 0;
}

int SetDrawFilterMode(int mode) {
    CallLockGuard lock;
    if (mode != 0 && mode != 1) return LogAdd("SetDrawFilterMode: モードが不正です\n");
    return SetTextureFilterInternal(mode);
}

int SetDrawArea(int x1, int y1, int x2, int y2) {
    CallLockGuard lock;
    if (!g_graphics.run.graphicsReady) return LogAdd("SetDrawArea: 描画の準備ができていません\n");
    return SetDrawClip(x1, y1, x2, y2);
}

int GetDrawArea(int* x1, int* y1, int* x2, int* y2) {
    CallLockGuard lock;
    QvRect r;
    GetDrawClip(&r);
    if (x1) *x1 = r.left;
    if (y1) *y1 = r.top;
    if (x2) *x2 = r.right;
    if (y2) *y2 = r.bottom;
    return 0;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    CallLockGuard lock;
    return DrawGraphStretchedInternal(x1, y1, x2, y2, graph, transparent);
}

int DrawGraphMirrored(int x, int y, int graph, int transparent) {
    CallLockGuard lock;
    return DrawGraphMirroredInternal(x, y, graph, transparent);
}

int DrawGraphCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                     int transparent) {
    CallLockGuard lock;
    return DrawGraphCornersInternal(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
}

int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW,
                             int srcH, int graph, int transparent) {
    CallLockGuard lock;
    return DrawGraphRegionStretchedInternal(x1, y1, x2, y2, srcX, srcY, srcW, srcH, graph,
                                            transparent);
}

int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent) {
    CallLockGuard lock;
    if (!(scale > 0) || scale > 1024 || !std::isfinite(angle))
        return LogAdd("DrawGraphRotated: 倍率か角度が不正です\n");
    return DrawGraphRotatedInternal(x, y, scale, angle, graph, transparent);
}

int DrawFilledBox(int x1, int y1, int x2, int y2, unsigned int colour) {
    CallLockGuard lock;
    return DrawFilledBoxInternal(x1, y1, x2, y2, colour);
}

int DrawLine(int x1, int y1, int x2, int y2, unsigned int colour) {
    CallLockGuard lock;
    return DrawLineInternal(x1, y1, x2, y2, colour);
}

int DrawPixel(int x, int y, unsigned int colour) {
    CallLockGuard lock;
    return DrawFilledBoxInternal(x, y, x + 1, y + 1, colour);
}

int CaptureToGraph(int x1, int y1, int x2, int y2, int graph) {
    CallLockGuard lock;
    if (!FindGraphRecord(graph)) return LogAdd("CaptureToGraph: ハンドルが不正です\n");
    return CaptureTargetToGraph(x1, y1, x2, y2, graph, 0);
}

}  // extern "C"
