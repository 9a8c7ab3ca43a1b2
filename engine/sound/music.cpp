// Music: MIDI files through the platform's MIDI player, anything else as a
// stream sound through the sound handles.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "platform/midi.h"
#include "sound/sound_local.h"

namespace {

MusicState& M() {
    return g_sound.music;
}

MusicRecord* MusicRecordOf(int handle) {
    if (!g_sound.started) return nullptr;
    return HandleTableFind(M().handles, HANDLE_MUSIC, handle);
}

}  // namespace

int AddMusicData() {
    if (!g_sound.started) return -1;
    const int slot = HandleTableFreeSlot(M().handles);
    if (slot < 0) return LogAdd("ミュージックデータの数が許容量を越えました終了します");
    auto* r = static_cast<MusicRecord*>(EngineAlloc(sizeof(MusicRecord), "QvSound", __LINE__));
    if (!r) return LogAdd("メモリ領域の確保に失敗しました in AddMusicData");
    *r = MusicRecord{};
    return HandleTableInsert(M().handles, HANDLE_MUSIC, slot, r);
}

int LoadMusicMem(const char* path) {
    if (!g_sound.started || !path) return -1;
    const FileHandle file = FileOpen(path, 0, 0);
    if (!file)
        return LogAddFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem",
                            path);
    FileSeek(file, 0, kSeekEnd);
    const int64_t size = FileTell(file);
    FileSeek(file, 0, kSeekSet);
    auto* data = size > 0 && size <= INT_MAX ? static_cast<unsigned char*>(EngineAlloc(
                                                   static_cast<size_t>(size), "QvSound", __LINE__))
                                             : nullptr;
    if (!data) {
        FileClose(file);
        return LogAddFormat(
            "ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem",
            path);
    }
    const size_t got = FileRead(data, 1, static_cast<size_t>(size), file);
    FileClose(file);
    const int handle = AddMusicData();
    if (handle == -1) {
        EngineFree(data);
        return -1;
    }
    // The block read is handed to the record as it is; a second copy would
    // change nothing.
    MusicRecord* r = MusicRecordOf(handle);
    r->data = data;
    r->size = static_cast<int>(got);
    r->playing = 0;
    return handle;
}

int DeleteMusicData(int handle) {
    MusicRecord* r = MusicRecordOf(handle);
    if (!r) return -1;
    if (CheckMidi(handle) == 1) StopMidi(handle);
    EngineFree(r->data);
    EngineFree(r);
    HandleTableRemove(M().handles, HandleIndex(handle));
    return 0;
}

int DeleteAllMusicData() {
    if (!g_sound.started) return -1;
    for (int i = 0; i < M().handles.usedEnd; ++i)
        if (MusicRecord* r = M().handles.records[i]) DeleteMusicData(r->handle);
    return 0;
}

int PlayMidi(int handle, int type) {
    MusicRecord* r = MusicRecordOf(handle);
    if (!r) return -1;
    StopMidi(M().currentMidi);
    // The player reads the data from memory: no temporary file is needed.
    M().player = MidiOpen(r->data, static_cast<size_t>(r->size));
    if (!M().player) return -1;
    if (M().volume != 255) MidiSetVolume(M().player, VolumeToHundredthsDb(M().volume));
    M().midiPlaying = 1;
    M().currentMidi = handle;
    M().loop = type == PLAY_LOOP ? 1 : 0;
    r->playing = 1;
    if (type == PLAY_NORMAL) {
        while (SoundWaitPump() == 0 && CheckMidi(handle) == 1) {
        }
    }
    return 0;
}

int OnMidiNotify() {
    if (M().loop) {
        if (M().player && MidiRestart(M().player) == 0) {
            M().midiPlaying = 1;
            return 0;
        }
        M().loop = 0;  // a piece that cannot start again ends here
    }
    if (M().midiPlaying) {
        MidiClose(M().player);
        M().player = nullptr;
        M().midiPlaying = 0;
    }
    return 0;
}

int StopMidi(int handle) {
    MusicRecord* r = MusicRecordOf(handle);
    if (!r) return -1;
    M().loop = 0;
    OnMidiNotify();
    r->playing = 0;
    return 0;
}

int CheckMidi(int handle) {
    if (!MusicRecordOf(handle)) return -1;
    return M().midiPlaying;
}

int UpdateMusic() {
    if (!g_sound.started) return -1;
    // Notices belong to the open player; a closed one's never arrive.
    for (int n = MidiTakeCompletions(M().player); n > 0 && M().player; --n) OnMidiNotify();
    return 0;
}

int PlayMusicFileInternal(const char* path, int type) {
    if (!g_sound.started) return -1;
    StopMusicFileInternal();
    const int music = LoadMusicMem(path);
    if (music == -1) return -1;
    M().current = music;
    M().currentIsSound = 0;
    if (PlayMidi(music, type) == 0) return 0;
    // A MIDI file the player could not take (no synthesizer in this build,
    // no sound font, or damaged data) is no sound file either: saying so
    // beats the stream reader's complaint about a WAV file.
    const MusicRecord* r = MusicRecordOf(music);
    const bool isMidi = r->size >= 4 && memcmp(r->data, "MThd", 4) == 0;
    DeleteMusicData(music);
    M().current = 0;
    if (isMidi)
        return LogAddFormat(
            "MIDI ファイル %s を再生できません（シンセサイザがないか、データが壊れています）",
            path);
    const int sound = LoadStreamSoundFromFile(path);
    if (sound == -1) return -1;
    M().current = sound;
    M().currentIsSound = 1;
    SetSoundVolumeInternal(sound, M().volume);
    PlaySoundHandleInternal(sound, type, 1);
    return 0;
}

int CheckMusicFileInternal() {
    if (!g_sound.started || M().current == 0) return 0;
    // Held music has not ended: a program that starts the next piece when
    // this one reports 0 must not replace a piece it only paused.
    if (M().paused) return 1;
    if (M().currentIsSound) return CheckSoundHandleInternal(M().current) == 1 ? 1 : 0;
    UpdateMusic();
    return M().midiPlaying ? 1 : 0;
}

int SetMusicVolumeInternal(int volume) {
    if (volume < 0 || volume > 255) return LogAdd("音量の値が範囲外です\n");
    M().volume = volume;
    if (!g_sound.started || M().current == 0) return 0;
    if (M().currentIsSound) return SetSoundVolumeInternal(M().current, volume);
    return M().player ? MidiSetVolume(M().player, VolumeToHundredthsDb(volume)) : 0;
}

int StopMusicFileInternal() {
    if (!g_sound.started || M().current == 0) return 0;
    if (M().currentIsSound) {
        StopSoundHandleInternal(M().current);
        DeleteSoundHandleInternal(M().current);
    } else {
        StopMidi(M().current);
        DeleteMusicData(M().current);
    }
    M().current = 0;
    M().paused = 0;
    return 0;
}

int PauseMusicFileInternal() {
    if (!g_sound.started || M().current == 0)
        return LogAdd("PauseMusicFile: 再生している音楽がありません\n");
    if (M().paused) return 0;
    if (M().currentIsSound) {
        if (CheckSoundHandleInternal(M().current) != 1) return 0;  // it has ended
        // The ring stops with its cursor where it is; the pump refills no
        // stopped ring, so what is written ahead stays for the resume.
        StopStreamSound(M().current);
    } else {
        UpdateMusic();
        if (!M().midiPlaying || !M().player) return 0;
        MidiSetPaused(M().player, 1);
    }
    M().paused = 1;
    return 0;
}

int ResumeMusicFileInternal() {
    if (!g_sound.started || M().current == 0)
        return LogAdd("ResumeMusicFile: 再生している音楽がありません\n");
    if (!M().paused) return 0;
    M().paused = 0;
    if (M().currentIsSound) return ResumeStreamSound(M().current);
    return M().player ? MidiSetPaused(M().player, 0) : 0;
}
