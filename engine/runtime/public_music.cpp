// Public calls that hold and resume the music of PlayMusicFile.
#include "core/call_lock.h"
#include "qv.h"
#include "sound/sound.h"

extern "C" {

int PauseMusicFile(void) {
    CallLockGuard lock(__func__);
    return lock.Result(PauseMusicFileInternal());
}

int ResumeMusicFile(void) {
    CallLockGuard lock(__func__);
    return lock.Result(ResumeMusicFileInternal());
}

}  // extern "C"
