// The hooks of subsystems still to come; see the header.
#include "runtime/runtime_local.h"

void HookResetGraphRestoreCallback() {}
void HookPrepareOnScreenLog() {}

void HookReleaseOnScreenLogFont() {}

void HookPrepareDrawSurfaces() {}
void HookResumeMovies() {}
void HookPauseMovies() {}
void HookRefreshGraphs() {}
