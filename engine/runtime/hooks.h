// Steps that start-up, shut-down, the message pump and the window procedure
// make on behalf of subsystems that are not part of the engine yet. Each does
// nothing until its subsystem arrives; then its body calls into the
// subsystem, and the callers already run it in its place in the order.
// A subsystem that exists is called directly, never through a hook.
//
// Still to come: the 3D device's draw surfaces. The display's own steps for
// the 3D device are slots of DisplayImports (display/display.h).
#pragma once

// Window events.
void HookPrepareDrawSurfaces();  // activation: the 3D device's surfaces ready again
