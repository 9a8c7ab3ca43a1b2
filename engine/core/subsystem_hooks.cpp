// Each hook calls its subsystem, or does nothing while the subsystem has not
// joined the engine yet; see the header.
#include "core/subsystem_hooks.h"

#include "core/window.h"
#include "file/archive.h"
#include "file/file.h"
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
void HookSelectDrawTarget(int) {}
void HookProbeDrawableGraph() {}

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
