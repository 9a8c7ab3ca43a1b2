// The runtime: start-up and shut-down of the whole engine, and the one place
// that connects the subsystems. It knows every folder below it; nothing
// includes it but the public calls, the tools and the tests.
#pragma once

// 0, or -1 (everything undone).
int EngineInitInternal();
// The internal shut-down; also what LogFatal runs.
void EngineEndInternal();
// Fills every lower subsystem's record of what it needs from above (window,
// pump, front-screen drawing). Idempotent; start-up runs it first.
void ConnectSubsystems();

// Graph restore after the display was lost (the window procedure and the
// inactive wait run these).
// The application is active again: lost surfaces come back, pixels are not
// reloaded. 0.
int RestoreLostGraphSurfaces();
// Full screen after the display was lost, or the desktop mode changed in
// windowed mode: the display objects are released and made again, the
// screen shows black, and every graph is restored. 0.
int RebuildDisplayAndGraphs();
// Fonts made again, every graph marked, the restore callback run, then the
// game's restore function. 0.
int RestoreAllGraphs();

// The game's restore function (SetRestoreCallback): run after the engine's
// own reload, so that the game can redraw the graphs no file can give back.
// Kept until changed, across EngineEnd too; null fn: none.
struct GameRestoreHook {
    void (*fn)(void* user);  // the game's function, null for none
    void* user;              // handed to fn as it was given
};
inline GameRestoreHook g_gameRestore{nullptr, nullptr};
