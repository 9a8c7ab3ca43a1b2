// The public calls of sound and music: each takes the call lock and runs
// the internal routine.
#include "core/call_lock.h"
#include "core/log.h"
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

int LoadSoundFromMemory(const void* data, int size, int buffers) {
    CallLockGuard lock;
    if (!data || size <= 0) return LogAdd("LoadSoundFromMemory: データがありません\n");
    return LoadSoundFromMemoryInternal(data, size, buffers);
}

int LoadStreamSound(const char* path) {
    CallLockGuard lock;
    if (!path) return LogAdd("LoadStreamSound: ファイル名がありません\n");
    return LoadStreamSoundFromFile(path);
}

int StopSoundHandle(int handle) {
    CallLockGuard lock;
    return StopSoundHandleInternal(handle);
}

int CheckSoundHandle(int handle) {
    CallLockGuard lock;
    return CheckSoundHandleInternal(handle);
}

int DeleteSoundHandle(int handle) {
    CallLockGuard lock;
    return DeleteSoundHandleInternal(handle);
}

int SetSoundVolume(int handle, int volume) {
    CallLockGuard lock;
    return SetSoundVolumeInternal(handle, volume);
}

int SetSoundPan(int handle, int pan) {
    CallLockGuard lock;
    return SetSoundPanInternal(handle, pan);
}

int SetSoundFrequency(int handle, int frequency) {
    CallLockGuard lock;
    return SetSoundFrequencyInternal(handle, frequency);
}

int CheckMusicFile(void) {
    CallLockGuard lock;
    return CheckMusicFileInternal();
}

int SetMusicVolume(int volume) {
    CallLockGuard lock;
    return SetMusicVolumeInternal(volume);
}

}  // extern "C"
