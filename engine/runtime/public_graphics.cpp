// Public calls of graphs, drawing and presenting.
#include <climits>
#include <cmath>

#include "core/call_lock.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "qv.h"

extern "C" {

// Checks graph handles and arguments, then passes loading, drawing and presenting to the graphics
// and display modules. A graph handle is looked up before the internal drawing function runs, so a
// deleted or made-up handle ends the call early. The target screen, draw area, blend mode,
// brightness, filter and blend graph are set by calls of their own and not passed with each draw.
// Lines and boxes take no graph, so their arguments go straight on.
int LoadGraphFromFile(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return lock.Refuse("ファイル名がありません");
    return lock.Result(LoadGraphFile(path, 1, 0));
}

// Cuts one image into cells and writes a handle for each into handles, which must have room for
// total entries. On failure every entry becomes -1, so the caller never holds a handle that was
// already deleted.
int LoadDividedGraphFromFile(const char* path, int total, int across, int down, int cellWidth,
                             int cellHeight, int* handles) {
    CallLockGuard lock(__func__);
    if (!path) return lock.Refuse("ファイル名がありません");
    if (!handles) return lock.Refuse("ハンドルの書き込み先がありません");
    if (total <= 0 || across <= 0 || down <= 0 || cellWidth <= 0 || cellHeight <= 0)
        return lock.Refuse("分割数か大きさが不正です: 総数 %d 横 %d 縦 %d 大きさ %d x %d", total,
                           across, down, cellWidth, cellHeight);
    // The grid may have more cells than total but not fewer: 10 fits in 4 x 3, yet not in 4 x 2.
    // The product is taken in 64 bits because 100000 x 100000 would overflow an int.
    if (static_cast<long long>(across) * down < total)
        return lock.Refuse("総数 %d が横 %d x 縦 %d に収まりません", total, across, down);
    const int result =
        LoadDividedGraphFile(path, total, across, down, cellWidth, cellHeight, handles, 1);
    // A failed load leaves no handle of a cell it deleted on its way out.
    if (result == -1)
        for (int i = 0; i < total; ++i) handles[i] = -1;
    // The handles are reset before this point, so the array and the returned result agree.
    return lock.Result(result);
}

int SetTransparentColor(int red, int green, int blue) {
    CallLockGuard lock(__func__);
    return lock.Result(SetTransparentColorInternal(red, green, blue));
}

int SetTargetScreen(int screen) {
    CallLockGuard lock(__func__);
    // SCREEN_BACK and SCREEN_FRONT are not graph handles and skip the lookup; any other value must
    // be a live graph.
    if (screen != SCREEN_BACK && screen != SCREEN_FRONT && !FindGraphRecord(screen))
        return RefuseHandle(lock, HANDLE_GRAPH, screen);
    return lock.Result(SetTargetScreenInternal(screen));
}

int ClearTargetScreen(void) {
    CallLockGuard lock(__func__);
    return lock.Result(ClearTargetScreenInternal());
}

int DrawGraphAt(int x, int y, int graph, int transparent) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphAtInternal(x, y, graph, transparent));
}

int DrawGraphRegion(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int turn) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphRegionInternal(destX, destY, srcX, srcY, width, height, graph,
                                               transparent, turn));
}

int PresentScreen(void) {
    CallLockGuard lock(__func__);
    return lock.Result(ScreenFlip());
}

int SetDrawBlendMode(int mode, int param) {
    CallLockGuard lock(__func__);
    // The test relies on BLEND_NONE being the lowest mode and BLEND_MUL the highest, so a mode
    // added outside that span would be refused. param is passed on untested.
    if (mode < BLEND_NONE || mode > BLEND_MUL) return lock.Refuse("合成モード %d が不正です", mode);
    return lock.Result(SetBlendState(mode, param));
}

int SetDrawBright(int red, int green, int blue) {
    CallLockGuard lock(__func__);
    return lock.Result(SetBrightRgb(red, green, blue));
}

int SetDrawBlendGraph(int graph, int ratio, int range) {
    CallLockGuard lock(__func__);
    // -1 is let through without a lookup, since it names no graph.
    if (graph != -1 && !FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(SelectBlendGraph(graph, ratio, range));
}

int SetDrawFilterMode(int mode) {
    CallLockGuard lock(__func__);
    if (mode != 0 && mode != 1) return LogAdd("SetDrawFilterMode: モードが不正です\n");
    return lock.Result(SetTextureFilterInternal(mode));
}

int SetDrawArea(int x1, int y1, int x2, int y2) {
    CallLockGuard lock(__func__);
    // The draw area is refused until graphics are ready; GetDrawArea below has no such test.
    if (!g_graphics.run.graphicsReady) return LogAdd("SetDrawArea: 描画の準備ができていません\n");
    return lock.Result(SetDrawClip(x1, y1, x2, y2));
}

int GetDrawArea(int* x1, int* y1, int* x2, int* y2) {
    CallLockGuard lock(__func__);
    QvRect r;
    GetDrawClip(&r);
    // Each pointer may be null, so a caller can ask for a single edge.
    if (x1) *x1 = r.left;
    if (y1) *y1 = r.top;
    if (x2) *x2 = r.right;
    if (y2) *y2 = r.bottom;
    return 0;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphStretchedInternal(x1, y1, x2, y2, graph, transparent));
}

int DrawGraphMirrored(int x, int y, int graph, int transparent) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphMirroredInternal(x, y, graph, transparent));
}

int DrawGraphCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                     int transparent) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    // Takes whole-pixel corners. DrawGraphCornersF is the call for fractions of a pixel, and it
    // tests the range of its coordinates as well.
    return lock.Result(DrawGraphCornersInternal(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent));
}

int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW,
                             int srcH, int graph, int transparent) {
    CallLockGuard lock(__func__);
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphRegionStretchedInternal(x1, y1, x2, y2, srcX, srcY, srcW, srcH,
                                                        graph, transparent));
}

int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent) {
    CallLockGuard lock(__func__);
    // Written as !(scale > 0) so that NaN is refused too, since every comparison with NaN is
    // false. An infinite scale fails the upper limit of 1024. The angle has no range, but it must
    // be finite.
    if (!(scale > 0) || scale > 1024 || !std::isfinite(angle))
        return LogAdd("DrawGraphRotated: 倍率か角度が不正です\n");
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(DrawGraphRotatedInternal(x, y, scale, angle, graph, transparent));
}

int DrawFilledBox(int x1, int y1, int x2, int y2, unsigned int colour) {
    CallLockGuard lock(__func__);
    return lock.Result(DrawFilledBoxInternal(x1, y1, x2, y2, colour));
}

int DrawLine(int x1, int y1, int x2, int y2, unsigned int colour) {
    CallLockGuard lock(__func__);
    return lock.Result(DrawLineInternal(x1, y1, x2, y2, colour));
}

int DrawPixel(int x, int y, unsigned int colour) {
    CallLockGuard lock(__func__);
    // A pixel at INT_MAX lies off every target; its empty box still gets
    // the call's checks.
    const int x2 = x == INT_MAX ? x : x + 1, y2 = y == INT_MAX ? y : y + 1;
    // A pixel is drawn as a box one unit wide and high: (10, 20) becomes the box from (10, 20) to
    // (11, 21). Adding 1 to INT_MAX would overflow, which is why the far corner stays put there.
    return lock.Result(DrawFilledBoxInternal(x, y, x2, y2, colour));
}

int CaptureToGraph(int x1, int y1, int x2, int y2, int graph) {
    CallLockGuard lock(__func__);
    // The graph receives the pixels here, so it must exist beforehand with a handle of its own;
    // the call does not make one.
    if (!FindGraphRecord(graph)) return RefuseHandle(lock, HANDLE_GRAPH, graph);
    return lock.Result(CaptureTargetToGraph(x1, y1, x2, y2, graph, 0));
}

}  // extern "C"
