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
