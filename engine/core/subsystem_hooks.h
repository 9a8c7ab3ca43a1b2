// Steps that start-up, shut-down, the message pump and the display make on
// behalf of other subsystems. Those of the file layer (archives, file
// access) call it; the others belong to subsystems that are not part of the
// engine yet (downloads and network, sound and music, graphs and draw
// targets, screen surfaces, the on-screen log, movies) and do nothing for
// now; when a subsystem arrives, the body calls into it, so the callers
// already run every step in its place in the order.
#pragma once

// Start-up.
void HookClearArchiveTable();           // table of open archives
void HookInstallDefaultFileAccess();    // the default file-access table
void HookFillStreamInstances();         // file and memory stream instances
void HookResetGraphRestoreCallback();   // the built-in graph-restore callback
int HookClearDownloads();               // 0, or -1 (a required step)
int HookSoundInit();                    // result not tested by start-up
void HookPrepareOnScreenLog();          // the on-screen log area
void HookSelectDrawTarget(int screen);  // SCREEN_BACK, SCREEN_FRONT or a graph
void HookProbeDrawableGraph();          // the 256 x 256 drawable graph made and deleted

// Shut-down.
void HookReleaseOnScreenLogFont();
void HookEndAllDownloads();
void HookNetworkEnd();
void HookStopMusic();
void HookSoundEnd();
void HookCloseUnusedArchives();

// Services of every message-pump pass.
void HookServiceStreamSounds();
void HookServiceMusic();
void HookServiceNetwork();

// Window events.
void HookPrepareDrawSurfaces();  // activation: draw surfaces ready again
void HookResumeMovies();
void HookPauseMovies();
void HookRefreshGraphs();    // after waiting while inactive
void HookPaintBackScreen();  // paint after start-up: the back screen, no vertical-blank wait
void HookApplyDrawArea();    // the window moved

// Display (mode changes and display start and end).
void HookDestroyAllGraphs(int logIt);
void HookGraphicsInit();
void HookGraphicsEnd();
void HookDelete2dSurfaces();
int HookInit3d();  // 0 when a 3D device was made; -1 without one
void HookEnd3d();
void HookCreateScreenSurfaces();
void HookDestroyScreenSurfaces();
void HookBuildBlendTables();
int HookGetTransparentColor();
void HookSetTransparentColor(int color);
void HookRememberDefaultFont();
void HookRecreateDefaultFont();
void HookResetPresentCount();
