// The one place that tells each lower subsystem what it may call above it:
// the window, the pump and the front screen.
#include "core/memory.h"
#include "core/timer.h"
#include "display/display.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "platform/system.h"
#include "runtime/runtime_local.h"
#include "sound/sound.h"

namespace {

// The part of the front screen that lies on the desktop. The left and top
// edges (after the corners are put in order) are raised to the desktop's
// edge, never lowered below what was asked.
void FrontOnDesktop(int* x1, int* y1, int* limitW, int* limitH) {
    const WindowState& w = g_window;
    if (!w.run.windowExists || !w.settings.windowed) return;
    const int cx = w.run.clientX, cy = w.run.clientY;
    if (cx < 0 && *x1 < -cx) *x1 = -cx;
    if (cy < 0 && *y1 < -cy) *y1 = -cy;
    if (w.run.desktopW > 0 && static_cast<int64_t>(cx) + *limitW >= w.run.desktopW)
        *limitW = w.run.desktopW - cx;
    if (w.run.desktopH > 0 && static_cast<int64_t>(cy) + *limitH >= w.run.desktopH)
        *limitH = w.run.desktopH - cy;
    if (*limitW < 0) *limitW = 0;
    if (*limitH < 0) *limitH = 0;
}

}  // namespace

void ConnectSubsystems() {
    // The platform layer's own blocks (audio buffers, decoders) are tracked
    // like every other engine allocation.
    MemInstallPlatformAllocator();

    GraphicsImports& g = g_graphicsImports;
    g.waitWhileInactive = WaitWhileInactive;
    g.frontOnDesktop = FrontOnDesktop;
    g.fontInit = [] { FontInit(); };
    g.fontEnd = [] { FontEnd(); };
    g.frontBeforeDraw = ScreenFrontBeforeDraw;
    g.frontAfterDraw = ScreenFrontAfterDraw;
    g.openMovie = OpenMovieToGraph;
    g.bindMovie = BindMovieToGraph;
    g.closeMovieHandle = CloseMovieHandle;
    g.closeMovie = CloseMovie;
    g.updateMovieFrame = UpdateMovieFrame;

    // Movies refresh at most once a presented frame.
    g_movieImports.presentCount = GetPresentCount;

    DisplayImports& d = g_displayImports;
    d.windowExists = [] { return g_window.run.windowExists; };
    d.windowed = [] { return g_window.settings.windowed; };
    d.windowScale = WindowScale;
    d.desktopSize = [](int* w, int* h) {
        if (w) *w = g_window.run.desktopW;
        if (h) *h = g_window.run.desktopH;
    };
    d.waitWhileInactive = WaitWhileInactive;
    d.pump = ProcessMessageInternal;

    InputImports& i = g_inputImports;
    i.onMainThread = [] {
        return g_window.run.mainThread != 0 && SysThreadId() == g_window.run.mainThread ? 1 : 0;
    };
    i.windowActive = [] { return g_window.run.active; };
    i.windowClosed = [] { return g_window.run.closed; };
    i.waitWhileInactive = WaitWhileInactive;
    i.pump = ProcessMessageInternal;

    // The network starts no connection once the window is closing.
    g_networkImports.closeRequested = [] {
        return g_window.run.closed || g_window.quit.load() ? 1 : 0;
    };

    // PLAY_NORMAL waits by running the message pump.
    g_soundImports.pump = ProcessMessageInternal;
}
