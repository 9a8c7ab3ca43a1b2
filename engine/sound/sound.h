// Sound handles: the sound device and the table of sounds. A normal sound is
// converted to PCM once and copied into up to ten play buffers that are used
// in rotation, so that one effect can sound several times at once.
#pragma once

#include <cstdint>

#include "sound/sound_format.h"

struct AudioBuffer;

inline constexpr int kSoundMax = 4096;        // slots of the sound table
inline constexpr int kSoundPlayBuffers = 10;  // play buffers a sound may have
inline constexpr int kSoundHandleType = 2;    // handle bits 27-30 of a sound

// Play types.
inline constexpr int PLAY_NORMAL = 0;      // plays and returns when the sound has ended
inline constexpr int PLAY_BACKGROUND = 1;  // starts and returns (also any type but 0 and 3)
inline constexpr int PLAY_LOOP = 3;        // starts looping and returns

struct SoundRecord {
    int check;                                // bits 16-26 of the handle
    AudioBuffer* buffers[kSoundPlayBuffers];  // the first is made, the others duplicate it
    int bufferCount;                          // play buffers made (1..10)
    int lastPlayed;                           // buffer of the last play
    SoundFormat format;                       // of the data and every play buffer
    uint32_t pcmSize;                         // bytes of PCM data
    unsigned char* pcmData;                   // the whole converted sound, owned
    int kind;                                 // 0 normal sound, 1 stream sound
    int bytesPerSecond;                       // of the format
};

struct SoundSettings {
    int manualDevice;  // 1 starts the mixer without a device, driven by AudioAdvance (tests)
    // The message pump PLAY_NORMAL runs while it waits: 0 to go on waiting,
    // non-zero when the program is ending. Null: wait in 1 ms sleeps (and not
    // at all with the manual device, which nothing else would advance).
    int (*pump)();
};

struct SoundState {
    SoundSettings settings;         // survive SoundEnd
    int started;                    // 1 between a successful SoundInit and SoundEnd
    AudioBuffer* beep;              // one second of an 8 kHz tone, played by no call
    AudioBuffer* silent;            // 400 bytes of silence looping from start to end
    SoundRecord* table[kSoundMax];  // each slot empty or owning one record
    int count;                      // occupied slots
    int hint;                       // next slot to take; kSoundMax means search from 0
    int checkCounter;               // next check number, 0..2047
    int createType;                 // 0: loads make normal sounds
};

inline SoundState g_sound{};

// Opens the sound device: 0, or -1 (the engine then runs without sound and
// every sound call returns -1).
int SoundInit();
// Deletes every sound and closes the device: 0, or -1 when never started.
int SoundEnd();

// A new handle over a fresh record, or -1.
int AddSoundData();
// The record of a valid handle, or null (also when sound is not started).
SoundRecord* SoundRecordOf(int handle);
// Makes the play buffers of a handle: kind 0 makes count buffers (the first
// created, the rest duplicates; fewer when a duplicate fails). 0, or -1 for
// a bad handle or a format or size no buffer can take.
int CreateSoundBuffers(const SoundFormat* format, uint32_t bytes, int kind, int count, int handle);
// Converts a whole file image into a normal sound with count play buffers
// (1..10; below 1 counts as 1): a handle, or -1.
int LoadSoundFromMemory(const void* image, int size, int count);
// Plays with the next play buffer in rotation; see the play types. fromTop
// 1 restarts that buffer, 0 leaves a playing one alone.
int PlaySoundHandleInternal(int handle, int type, int fromTop);
int StopSoundHandle(int handle);
// 1 when any play buffer plays, 0 when none, -1 for a bad handle.
int CheckSoundHandle(int handle);
int DeleteSoundHandle(int handle);
int DeleteAllSoundHandles();
