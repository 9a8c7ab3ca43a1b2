// The public calls of sound and music: each takes the call lock and runs
// the internal routine.
#include "core/call_lock.h"
#include "qv.h"
#include "sound/sound.h"

extern "C" {

int LoadSoundFromFile(const char* path, int buffers) {
    CallLockGuard lock;
    return LoadSoundFromFileInternal(path, buffers);
}

int PlaySoundHandle(int handle, int type, int fromTop) {
    CallLockGuard lock;
    return PlaySoundHandleInternal(handle, type, fromTop);
}

int PlayMusicFile(const char* path, int type) {
    CallLockGuard lock;
    return PlayMusicFileInternal(path, type);
}

int StopMusicFile(void) {
    CallLockGuard lock;
    return StopMusicFileInternal();
}

}  // extern "C"
