// Public calls of graphs, drawing and presenting.
#include "core/call_lock.h"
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

}  // extern "C"
