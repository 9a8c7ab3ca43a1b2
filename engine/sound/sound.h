// The public header of sound. Sound handles: the sound device and the table
// of sounds. A normal sound is converted to PCM once and copied into up to
// ten play buffers that are used in rotation, so that one effect can sound
// several times at once.
#pragma once

#include <cstdint>

#include "core/handle_table.h"
#include "file/file.h"
#include "qv.h"
#include "sound/converter.h"
#include "sound/sound_format.h"

struct AudioBuffer;

inline constexpr int kSoundMax = 4096;        // slots of the sound table
inline constexpr int kSoundPlayBuffers = 10;  // play buffers a sound may have

// Play types: PLAY_NORMAL, PLAY_BACKGROUND (also any type but 0 and 3), PLAY_LOOP.

inline constexpr int kStreamEntries = 3;  // pieces of data one stream sound chains
inline constexpr int kStreamRingSeconds = 6;

// One piece of data of a stream sound.
struct StreamEntry {
    int8_t repeatCount;        // extra runs before the next entry; -1 for ever
    int streamType;            // 2: the whole source copied into memory
    unsigned char* data;       // copy of the whole source, owned
    int dataSize;              // its bytes
    ReaderStream source;       // memory stream over data, closed with the handle
    int repeatStart;           // sample frame repeats begin at
    SoundConverter converter;  // reads data
};

// The play state of a stream sound. B is its bytes per second, R = 6 B.
struct SoundStream {
    StreamEntry entries[kStreamEntries];
    int entryCount;        // 0..3
    int currentEntry;      // entry being written into the ring; always below entryCount
    int repeatCounter;     // runs of the current entry since it became current
    int entryBytes;        // bytes the current run of the current entry gave so far
    int64_t passBytes;     // bytes all entries gave since the last loop to the first
    int ringSize;          // R
    int writePosition;     // ring offset of the next byte to write; kStreamUnfilled before
    int guardPosition;     // writePosition - 4 B, wrapped; -1 before the first fill
    int64_t entryOffset;   // bytes of the current entry written so far
    int64_t played;        // bytes played since the last rewind or loop mark
    uint32_t lastCursor;   // play cursor at the last update of played
    int loopMarkPending;   // 1 when the data wrapped to its start at loopMark
    int loopMark;          // ring offset where the restarted data begins
    int primed;            // 1 once the ring holds its first seconds
    int playType;          // of the last play
    int finished;          // 1 once every entry has run out
    int endWritten;        // 1 while the ring plays out its tail
    int endPosition;       // ring offset just after the last data byte
    uint32_t cursorAtEnd;  // play cursor when the end was written
    int64_t endDistance;   // bytes from that cursor to the end of the data
    int64_t tailPlayed;    // bytes played since the end was written
};

inline constexpr int kStreamUnfilled = -800;  // writePosition before the first fill

struct SoundRecord {
    int check;                                // bits 16-26 of the handle
    int handle;                               // the record's own handle
    AudioBuffer* buffers[kSoundPlayBuffers];  // the first is made, the others duplicate it
    int bufferCount;                          // play buffers made (1..10)
    int lastPlayed;                           // buffer of the last play
    SoundFormat format;                       // of the data and every play buffer
    uint32_t pcmSize;                         // bytes of PCM data
    unsigned char* pcmData;                   // the whole converted sound, owned
    int kind;                                 // 0 normal sound, 1 stream sound
    int bytesPerSecond;                       // of the format
    SoundRecord* nextStream;                  // stream list link (insertion order)
    SoundStream stream;                       // stream sounds only
};

inline constexpr int kMusicMax = 256;  // slots of the music table

// MIDI data of one music handle.
struct MusicRecord {
    int check;            // bits 16-26 of the handle
    int handle;           // the record's own handle
    int playing;          // 1 from a successful PlayMidi until StopMidi
    unsigned char* data;  // the whole file as read, owned
    int size;             // its bytes
};

struct MidiPlayer;

struct MusicState {
    HandleTable<MusicRecord, kMusicMax> handles;  // each slot empty or owning one record
    int midiPlaying;     // 1 while the MIDI player plays or is to be restarted
    int currentMidi;     // the music handle last given to PlayMidi
    int loop;            // 1 when the current MIDI was started with PLAY_LOOP
    int current;         // handle started by PlayMusicFile, 0 when none
    int currentIsSound;  // 1 when current is a sound handle, 0 for a music handle
    MidiPlayer* player;  // the open MIDI player, null when closed
    int volume = 255;    // of every music, 0..255 (SetMusicVolume)
    int paused;          // 1 while PauseMusicFile holds the current music
};

struct SoundSettings {
    int manualDevice;  // 1 starts the mixer without a device, driven by AudioAdvance (tests)
};

// Stands in for a message-pump pass while nothing else pumps: the sound
// work of a pass, then a 1 ms sleep (-1 at once with the manual device,
// which nothing else would advance).
int SoundDefaultPump();

// What sound needs from the layers above it; the runtime fills it once at
// start-up.
struct SoundImports {
    // The message pump PLAY_NORMAL runs while it waits: 0 to go on waiting,
    // non-zero when the program is ending.
    int (*pump)() = SoundDefaultPump;
};
inline SoundImports g_soundImports;

struct SoundState {
    SoundSettings settings;                       // survive SoundEnd
    int started;                                  // 1 between a successful SoundInit and SoundEnd
    AudioBuffer* beep;                            // one second of an 8 kHz tone, played by no call
    AudioBuffer* silent;                          // 400 bytes of silence looping from start to end
    HandleTable<SoundRecord, kSoundMax> handles;  // each slot empty or owning one record
    int createType;        // 0: loads make normal sounds, else stream sounds of that type
    SoundRecord* streams;  // first of the stream list
    MusicState music;      // music playback
};

inline SoundState g_sound{};

// Begins opening the sound device on a helper thread (not for the manual
// mixer); SoundInit takes the device. Between the two calls nothing may
// bring SDL subsystems up or change its hints: SoundPrepareWait ends the
// helper's part.
void SoundPrepare();
void SoundPrepareWait();
// Opens the sound device: 0, or -1 (the engine then runs without sound and
// every sound call returns -1).
int SoundInit();
// Deletes every sound and closes the device: 0, or -1 when never started.
int SoundEnd();

// A new handle over a fresh record, or -1.
int AddSoundData();
// Reads the whole file through the file layer and loads it as a sound with
// count play buffers (above 10 counts as 10): a handle, or -1.
int LoadSoundFromFileInternal(const char* path, int count);
// The record of a valid handle, or null (also when sound is not started).
SoundRecord* SoundRecordOf(int handle);
// Makes the play buffers of a handle: kind 0 makes count buffers (the first
// created, the rest duplicates; fewer when a duplicate fails). 0, or -1 for
// a bad handle or a format or size no buffer can take.
int CreateSoundBuffers(const SoundFormat* format, uint32_t bytes, int kind, int count, int handle);
// Converts a whole file image into a normal sound with count play buffers
// (1..10; below 1 counts as 1): a handle, or -1.
int LoadSoundFromMemoryInternal(const void* image, int size, int count);
// A sound file opened as a stream sound (decoded while it plays): a sound
// handle, or -1.
int LoadStreamSoundFromFile(const char* path);
// Plays with the next play buffer in rotation; see the play types. fromTop
// 1 restarts that buffer, 0 leaves a playing one alone.
int PlaySoundHandleInternal(int handle, int type, int fromTop);
int StopSoundHandleInternal(int handle);
// 1 when any play buffer plays, 0 when none, -1 for a bad handle.
int CheckSoundHandleInternal(int handle);
int DeleteSoundHandleInternal(int handle);
// Volume 0 (silent) .. 255 (as recorded), for every play buffer of the sound.
int SetSoundVolumeInternal(int handle, int volume);
// Balance -255 (left only) .. 0 (centre) .. 255 (right only).
int SetSoundPanInternal(int handle, int pan);
// Plays the sound at frequency frames per second (its pitch follows); 0
// goes back to the sound's own rate. 100..200000, or 0.
int SetSoundFrequencyInternal(int handle, int frequency);
// Hundredths of a decibel for a volume 0..255 (255 is 0, 0 is -10000).
int VolumeToHundredthsDb(int volume);
int DeleteAllSoundHandles();
// One wait step of PLAY_NORMAL: the pump setting, or its default.
int SoundWaitPump();

// ---------------------------------------------------------------- stream sounds

// Adds the whole of source as the next entry of a stream sound (the first
// entry makes the ring). *consumed tells whether the caller's source is used
// up (then the caller closes it). 0, or -1.
int AddSreamSound(const ReaderStream* source, int repeatCount, int handle, int streamType,
                  int* consumed);
int LoadStreamSoundFile(const char* path, int repeatCount, int handle, int streamType);
int LoadStreamSoundMemory(const void* image, int size, int repeatCount, int handle, int streamType);
// Writes the first seconds into a stopped, unprimed ring: 0, or -1.
int PrimeStreamSound(int handle);
int PlayStreamSound(int handle, int type, int fromTop);
int StopStreamSound(int handle);
int CheckStreamSound(int handle);
// Plays a stopped stream sound on from its play cursor, with the ring as it
// was (the pause of music): 0, also when it plays already or was never
// started, or -1 for a bad handle.
int ResumeStreamSound(int handle);
// Tops the ring up ahead of the play cursor: 0, or -1 when nothing could be
// written this time.
int RefillStreamSound(int handle);
// Every stream sound in list order (each message-pump pass): 0, or -1 when
// sound is not started.
int RefillAllStreamSounds();

// ---------------------------------------------------------------- music

// Plays a music file: as MIDI when it is one, else as a stream sound with
// one buffer. Any music already playing is stopped and deleted first.
int PlayMusicFileInternal(const char* path, int type);
// 0, also when no music plays.
int StopMusicFileInternal();
// 1 while the music started by PlayMusicFile plays or is paused, else 0.
int CheckMusicFileInternal();
// Holds the current music where it is (a stream at its sample, MIDI at its
// tick with every voice standing still): 0, also when it is held already or
// has ended; -1 with a log line when there is no music.
int PauseMusicFileInternal();
// Goes on from where PauseMusicFile held it: 0, also when it is not held;
// -1 with a log line when there is no music.
int ResumeMusicFileInternal();
// Volume 0..255 of the music now and of music started later.
int SetMusicVolumeInternal(int volume);
int AddMusicData();
// A music handle holding the whole file, or -1.
int LoadMusicMem(const char* path);
int DeleteMusicData(int handle);
int DeleteAllMusicData();
int PlayMidi(int handle, int type);
int StopMidi(int handle);
// The MIDI playing flag (shared by all music handles), or -1.
int CheckMidi(int handle);
// A completion notice of the current MIDI player: restarts a looping piece,
// closes the player otherwise.
int OnMidiNotify();
// The music step of each message-pump pass: delivers completion notices.
int UpdateMusic();
