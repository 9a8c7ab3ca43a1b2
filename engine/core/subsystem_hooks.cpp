// The hooks are empty until their subsystems join the engine; see the header.
// Those of the file layer call it already.
#include "core/subsystem_hooks.h"

#include "file/archive.h"
#include "file/file.h"

// The table starts empty; archives a host left open before the start are
// closed rather than dropped, so none of them leaks.
void HookClearArchiveTable() {
    ArchiveCloseUnused();
    g_archive.lastUsed.name[0] = '\0';
    g_archive.lastUsed.prefixLength = 0;
    g_archive.lastUsed.index = -1;
}
void HookInstallDefaultFileAccess() {
    SelectFileAccess(nullptr);
}
// The file and memory stream tables are constant tables of the file layer.
void HookFillStreamInstances() {}
void HookResetGraphRestoreCallback() {}
int HookClearDownloads() {
    return 0;
}
int HookSoundInit() {
    return 0;
}
void HookPrepareOnScreenLog() {}
void HookSelectDrawTarget(int) {}
void HookProbeDrawableGraph() {}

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

void HookDestroyAllGraphs(int) {}
void HookGraphicsInit() {}
void HookGraphicsEnd() {}
void HookDelete2dSurfaces() {}
// No 3D device exists in this engine yet, so the display runs in software mode.
int HookInit3d() {
    return -1;
}
void HookEnd3d() {}
void HookCreateScreenSurfaces() {}
void HookDestroyScreenSurfaces() {}
void HookBuildBlendTables() {}
namespace {
int g_transparentColor;  // kept here until graph creation owns it
}
int HookGetTransparentColor() {
    return g_transparentColor;
}
void HookSetTransparentColor(int color) {
    g_transparentColor = color;
}
void HookRememberDefaultFont() {}
void HookRecreateDefaultFont() {}
void HookResetPresentCount() {}
