// Steps that start-up, shut-down, the message pump and the window procedure
// make on behalf of subsystems that are not part of the engine yet. Each does
// nothing until its subsystem arrives; then its body calls into the
// subsystem, and the callers already run it in its place in the order.
// A subsystem that exists is called directly, never through a hook.
//
// Still to come: downloads and the network, graph restore, the on-screen
// log (it needs fonts) and movies. The display's own steps for fonts are
// slots of DisplayImports (display/display.h).
#pragma once

// Start-up.
void HookResetGraphRestoreCallback();  // the built-in graph-restore callback
int HookClearDownloads();              // 0, or -1 (a required step)
void HookPrepareOnScreenLog();         // the on-screen log area

// Shut-down.
void HookReleaseOnScreenLogFont();
void HookEndAllDownloads();
void HookNetworkEnd();

// Services of every message-pump pass.
void HookServiceNetwork();

// Window events.
void HookResumeMovies();
void HookPauseMovies();
void HookRefreshGraphs();  // after waiting while inactive
