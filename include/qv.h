// The QV library's public calls. Every call takes the engine-wide call lock,
// so any thread may make it; results are 0, -1 or a handle.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Log switch: 1 writes the application log "AppLog.txt", 0 does not.
int SetLogOutputFlag(int flag);

// Milliseconds of the system clock; wraps at 2^32, so compare differences.
// The argument has no effect (pass 0).
int GetTickCountMs(int unused);

#ifdef __cplusplus
}
#endif
