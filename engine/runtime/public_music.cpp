// Public calls that hold and resume the music of PlayMusicFile.
#include "core/call_lock.h"
#include "qv.h"
#include "sound/sound.h"

extern "C" {

int PauseMusicFile(void) {
    CallLockGuard lock;
    return PauseMusicFileInternal();
}

int ResumeMusicFile(void) {
    CallLockGuard lock;
    return ResumeMusicFileInternal();
}

}  // extern "C"
