// The hooks of subsystems still to come; see the header.
#include "runtime/runtime_local.h"

void HookResetGraphRestoreCallback() {}
int HookClearDownloads() {
    return 0;
}
void HookPrepareOnScreenLog() {}

void HookReleaseOnScreenLogFont() {}
void HookEndAllDownloads() {}
void HookNetworkEnd() {}

void HookServiceNetwork() {}

void HookResumeMovies() {}
void HookPauseMovies() {}
void HookRefreshGraphs() {}
