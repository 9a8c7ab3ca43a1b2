// The hooks are empty until their subsystems join the engine; see the header.
#include "core/subsystem_hooks.h"

#include "display/screen.h"
#include "display/surface2d.h"
#include "file/archive.h"
#include "file/file.h"
#include "graphics/graph.h"
#include "memimg/memimg.h"

void HookClearArchiveTable() {
    // Archives kept from an earlier run of the engine go; the last-used
    // shortcut starts empty.
    ArchiveCloseUnused();
    g_archive.lastUsed.name[0] = '\0';
    g_archive.lastUsed.prefixLength = 0;
    g_archive.lastUsed.index = -1;
}
void HookInstallDefaultFileAccess() {
    SelectFileAccess(nullptr);
}
// The stream instances are constant tables; nothing to fill.
void HookFillStreamInstances() {}
void HookResetGraphRestoreCallback() {}
int HookClearDownloads() {
    return 0;
}
int HookSoundInit() {
    return 0;
}
void HookPrepareOnScreenLog() {}
void HookSelectDrawTarget(int screen) {
    SetTargetScreenInternal(screen);
}
// A drawable graph made, selected and deleted once, so that the first real
// one finds the draw path warm.
void HookProbeDrawableGraph() {
    const int saved = g_graphics.drawValidCreate;
    g_graphics.drawValidCreate = 1;
    const int graph = CreateWorkGraph(256, 256);
    g_graphics.drawValidCreate = saved;
    if (graph == -1) return;
    SetTargetScreenInternal(graph);
    SetTargetScreenInternal(SCREEN_FRONT);
    DestroyGraph(graph);
}

void HookReleaseOnScreenLogFont() {}
void HookEndAllDownloads() {}
void HookNetworkEnd() {}
void HookStopMusic() {}
void HookSoundEnd() {}
void HookCloseUnusedArchives() {
    ArchiveCloseUnused();
}

void HookServiceStreamSounds() {}
void HookServiceMusic() {}
void HookServiceNetwork() {}

void HookPrepareDrawSurfaces() {}
void HookResumeMovies() {}
void HookPauseMovies() {}
void HookRefreshGraphs() {}
void HookPaintBackScreen() {}
void HookApplyDrawArea() {}

void HookDestroyAllGraphs(int) {
    DestroyAllGraphs();
}
void HookGraphicsInit() {
    GraphicsInit();
}
void HookGraphicsEnd() {
    GraphicsEnd();
}
void HookDelete2dSurfaces() {
    DeleteAllSurfaces2D();
}
// No 3D device exists in this engine yet, so the display runs in software mode.
int HookInit3d() {
    return -1;
}
void HookEnd3d() {}
void HookCreateScreenSurfaces() {
    CreateScreenSurfaces();
}
void HookDestroyScreenSurfaces() {
    DestroyScreenSurfaces();
}
void HookBuildBlendTables() {
    BuildBlendTables();
}
int HookGetTransparentColor() {
    return static_cast<int>(g_graphics.transparentColor);
}
void HookSetTransparentColor(int color) {
    g_graphics.transparentColor = static_cast<uint32_t>(color) & 0xFFFFFF;
}
void HookRememberDefaultFont() {}
void HookRecreateDefaultFont() {}
void HookResetPresentCount() {
    ResetPresentCount();
}
