// The two repair levels after the display was lost: surfaces restored when
// the application is active again, and the full rebuild of the display
// followed by the graph restore. The runtime runs them because the rebuild
// reaches input, the display, fonts and graphics.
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
    return 0;
}

int RebuildDisplayAndGraphs() {
    if (!g_display.run.device && !g_display.run.displayReady) return 0;
    // The 3D device's objects are its own subsystem's to release and take
    // again; this engine draws through it only when it exists. Movies hold
    // decoding objects tied to the display's format: they are let go first
    // and opened again, at the same position, once the graphs are back.
    ReleaseAllMovieObjects();
    DestroyScreenSurfaces();
    InputEnd();  // input starts again on the next key check
    DropAllSurface2DObjects();
    ReleaseDisplayClipper();
    ReleaseDisplayObject();
    RecreateDisplayObject();
    ReapplyScreenMode();
    RealizeAllSurface2DObjects();
    CreateDisplayClipper(1);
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
