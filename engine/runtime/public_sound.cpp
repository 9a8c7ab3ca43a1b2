// The public calls of sound and music: each takes the call lock and runs
// the internal routine.
#include "core/call_lock.h"
#include "core/engine.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "qv.h"
#include "sound/sound.h"

namespace {

// A sound handle is refused; with no sound device every handle is.
int RefuseSound(CallLockGuard& lock, int handle) {
    // Start-up carries on when sound fails, so a running engine may have no sound. Before the
    // engine has started, this test is false and the handle gets the ordinary refusal.
    if (g_engine.started && !g_sound.started) return lock.Refuse("音を出す装置がないため、サウンドは使えません");
    return RefuseHandle(lock, HANDLE_SOUND, handle);
}

// Compares whole values, so a combination of types passes only if it equals one of the three.
bool PlayTypeValid(int type) {
    return type == PLAY_NORMAL || type == PLAY_BACKGROUND || type == PLAY_LOOP;
}

}  // namespace

extern "C" {

// Only a null path is refused here; an empty one goes on to the internal routine.
int LoadSoundFromFile(const char* path, int buffers) {
    CallLockGuard lock(__func__);
    if (!path) return lock.Refuse("ファイル名がありません");
    if (buffers < 1 || buffers > 10) return lock.Refuse("再生バッファの数 %d は 1 から 10 です", buffers);
    return lock.Result(LoadSoundFromFileInternal(path, buffers));
}

int PlaySoundHandle(int handle, int type, int fromTop) {
    CallLockGuard lock(__func__);
    // The record is looked up only to prove the handle; the internal routine is given the handle
    // again. The other calls that take a sound handle follow the same pattern.
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    if (!PlayTypeValid(type)) return lock.Refuse("再生の種類 %d が不正です (PLAY_NORMAL, PLAY_BACKGROUND, PLAY_LOOP)", type);
    return lock.Result(PlaySoundHandleInternal(handle, type, fromTop));
}

// Music is played without a handle, so only the path pointer and the type are checked. The other
// music calls take no handle either.
int PlayMusicFile(const char* path, int type) {
    CallLockGuard lock(__func__);
    if (!path) return lock.Refuse("ファイル名がありません");
    if (!PlayTypeValid(type)) return lock.Refuse("再生の種類 %d が不正です (PLAY_NORMAL, PLAY_BACKGROUND, PLAY_LOOP)", type);
    return lock.Result(PlayMusicFileInternal(path, type));
}

int StopMusicFile(void) {
    CallLockGuard lock(__func__);
    return lock.Result(StopMusicFileInternal());
}

int LoadSoundFromMemory(const void* data, int size, int buffers) {
    CallLockGuard lock(__func__);
    // Size 0 is refused as well, since a sound cannot be made from no data. This refusal goes to
    // the log directly and not through the guard, so the text names the call itself, and LogAdd's
    // return value is what the caller gets.
    if (!data || size <= 0) return LogAdd("LoadSoundFromMemory: データがありません\n");
    if (buffers < 1 || buffers > 10) return lock.Refuse("再生バッファの数 %d は 1 から 10 です", buffers);
    return lock.Result(LoadSoundFromMemoryInternal(data, size, buffers));
}

// Takes no buffer count, unlike the other two loading calls.
int LoadStreamSound(const char* path) {
    CallLockGuard lock(__func__);
    if (!path) return LogAdd("LoadStreamSound: ファイル名がありません\n");
    return lock.Result(LoadStreamSoundFromFile(path));
}

int StopSoundHandle(int handle) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(StopSoundHandleInternal(handle));
}

int CheckSoundHandle(int handle) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(CheckSoundHandleInternal(handle));
}

int DeleteSoundHandle(int handle) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(DeleteSoundHandleInternal(handle));
}

// The volume is not range-checked here, unlike in SetMusicVolume; the internal routine receives it
// as given. The same holds for the pan and frequency below.
int SetSoundVolume(int handle, int volume) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(SetSoundVolumeInternal(handle, volume));
}

int SetSoundPan(int handle, int pan) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(SetSoundPanInternal(handle, pan));
}

int SetSoundFrequency(int handle, int frequency) {
    CallLockGuard lock(__func__);
    if (!SoundRecordOf(handle)) return RefuseSound(lock, handle);
    return lock.Result(SetSoundFrequencyInternal(handle, frequency));
}

// The state is returned directly, whereas CheckSoundHandle passes its own through lock.Result.
int CheckMusicFile(void) {
    CallLockGuard lock(__func__);
    return CheckMusicFileInternal();
}

int SetMusicVolume(int volume) {
    CallLockGuard lock(__func__);
    // Both ends are allowed, so 0 and 255 pass while -1 and 256 are refused. This scale differs
    // from that of SetMovieVolumeToGraph, which takes -10000 to 0.
    if (volume < 0 || volume > 255) return lock.Refuse("音量 %d は 0 から 255 です", volume);
    return lock.Result(SetMusicVolumeInternal(volume));
}

}  // extern "C"
