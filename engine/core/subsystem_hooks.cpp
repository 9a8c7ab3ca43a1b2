// Each hook calls its subsystem, or does nothing while the subsystem has not
// joined the engine yet; see the header.
#include "core/subsystem_hooks.h"

#include "core/window.h"
#include "display/screen.h"
#include "display/surface2d.h"
#include "file/archive.h"
#include "file/file.h"
#include "graphics/graph.h"
#include "memimg/memimg.h"
#include "sound/sound.h"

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
    // PLAY_NORMAL waits by running the message pump.
    g_sound.settings.pump = ProcessMessageInternal;
    return SoundInit();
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
void HookStopMusic() {
    StopMusicFileInternal();
}
void HookSoundEnd() {
    SoundEnd();
}
void HookCloseUnusedArchives() {
    ArchiveCloseUnused();
}

void HookServiceStreamSounds() {
    RefillAllStreamSounds();
}
void HookServiceMusic() {
    UpdateMusic();
}
void HookServiceNetwork() {}

void HookPrepareDrawSurfaces() {}
void HookResumeMovies() {}
void HookPauseMovies() {}
void HookRefreshGraphs() {}
void HookPaintBackScreen() {}
void HookApplyDrawArea() {
    ReapplyDrawClip();
}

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
