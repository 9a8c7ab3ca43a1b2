// The hooks of subsystems still to come; see the header.
#include "runtime/runtime_local.h"

int HookClearDownloads() {
    return 0;
}

void HookEndAllDownloads() {}
void HookNetworkEnd() {}

void HookServiceNetwork() {}

void HookPrepareDrawSurfaces() {}
void HookResumeMovies() {}
void HookPauseMovies() {}
