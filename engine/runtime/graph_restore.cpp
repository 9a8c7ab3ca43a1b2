// The two repair levels after the display was lost: surfaces restored when
// the application is active again, and the full rebuild of the display
// followed by the graph restore. The runtime runs them because the rebuild
// reaches input, the display, fonts and graphics.
#include "core/log.h"
#include "device3d/device3d.h"
#include "display/display.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "runtime/runtime_local.h"

int RestoreLostGraphSurfaces() {
    if (!g_graphics.run.graphicsReady) return 0;
    RestoreScreenSurfaces();
    RestoreLostGraphImages();
    return 0;
}

int RestoreAllGraphs() {
    RecreateAllFonts();
    MarkAllGraphsForRestore();
    RunRestoreCallback();
    // The built-in reload always runs first: the graphs from files are back
    // before the game redraws its own.
    if (g_gameRestore.fn) g_gameRestore.fn(g_gameRestore.user);
    return 0;
}

int RebuildDisplayAndGraphs() {
    if (!g_display.run.device && !g_display.run.displayReady) return 0;
    // Movies hold decoding objects tied to the display's format: they are
    // let go first and opened again, at the same position, once the graphs
    // are back.
    ReleaseAllMovieObjects();
    const int device = ReleaseGraphDevice() == 0;
    DestroyScreenSurfaces();
    InputEnd();  // input starts again on the next key check
    DropAllSurface2DObjects();
    ReleaseDisplayClipper();
    ReleaseDisplayObject();
    RecreateDisplayObject();
    ReapplyScreenMode();
    RealizeAllSurface2DObjects();
    CreateDisplayClipper(1);
    // The device holds the screens' pictures as well as the graphs' here,
    // so it is taken again before the screens are made on it. A device that
    // cannot be taken again leaves the display drawing in software: the
    // texture graphs then refuse to draw, and the log says why.
    if (device && AcquireGraphDevice() != 0 && !Device3DReady()) {
        LogAdd("３Ｄデバイスの再作成に失敗したためソフトウエアで描画します\n");
        g_screenMode.softwareRender = 1;
    }
    CreateScreenSurfaces();
    RestoreScreenSurfaces();
    RecreateDisplayPalette();
    SetTargetScreenInternal(g_graphics.run.draw.targetScreen);
    ClearTargetScreenInternal();
    ScreenFlip();
    RestoreAllGraphs();
    // A movie that cannot be opened again keeps its last picture (logged).
    ReopenAllMovies();
    return 0;
}
