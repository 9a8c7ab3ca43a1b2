// The audio service of the platform layer: one output device and a mixer of
// secondary buffers. A buffer holds PCM bytes (8- or 16-bit, mono or stereo,
// any rate) that the mixer plays once or looping from its play cursor,
// converted to the device's rate; duplicates share one block of data and
// keep cursors of their own. Every state change happens under the mixer's
// lock, which the device callback takes while it mixes. Buffers, their data
// and voices are allocated through the platform allocator record (see
// system.h), never while mixing.
#pragma once

#include <cstdint>

// A PCM layout: 1 or 2 channels, 8 (unsigned) or 16 (signed) bits.
struct AudioFormat {
    int channels;
    int rate;  // frames per second
    int bits;
};

// What the device can do (the start-up report reads it).
struct AudioCaps {
    int primaryMono, primaryStereo, primary8, primary16;
    int secondaryMono, secondaryStereo, secondary8, secondary16;
    int minSecondaryRate, maxSecondaryRate;
    uint32_t totalMemory, freeMemory;  // bytes of device sound memory; 0 here
};

// Limits of what a buffer accepts.
inline constexpr int kAudioMinRate = 100;
inline constexpr int kAudioMaxRate = 200000;

// Status bits of AudioBufferStatus.
inline constexpr int kAudioPlaying = 1;
inline constexpr int kAudioLooping = 4;

struct AudioBuffer;

// Begins opening the device (as AudioOpen(0) would) on a helper thread, so
// that a start-up can wait for other things meanwhile; AudioOpen takes the
// result. Nothing else may bring SDL subsystems up or change SDL hints
// until AudioPrepareWait (or AudioOpen) returns.
void AudioPrepare();
void AudioPrepareWait();
// Opens the device at 44100 Hz, stereo, 16 bits. With manual 1 no device is
// opened: the mixer runs only when AudioAdvance asks (tests, replays).
// 0, or -1 when there is no device (already open counts as a failure).
int AudioOpen(int manual);
// Releases every buffer still alive and closes the device.
void AudioClose();
int AudioIsOpen();
int AudioIsManual();
// The output driver's and device's names for the start-up report.
void AudioDescribe(char* driver, int driverSize, char* device, int deviceSize);
void AudioGetCaps(AudioCaps* out);
// The device's output format (the primary buffer's format). Setting it
// reopens the device in that format: 0, or -1 for a format outside the
// limits or a device that refuses it (the old format stays).
int AudioSetDeviceFormat(const AudioFormat* format);
void AudioGetDeviceFormat(AudioFormat* out);

// A stopped buffer of bytes (rounded down to whole frames) filled with
// silence; null for a bad format, a size below one frame, no device or no
// memory.
AudioBuffer* AudioBufferCreate(const AudioFormat* format, uint32_t bytes);
// A new buffer over the same data and format, stopped at position 0; null
// without a device or memory.
AudioBuffer* AudioBufferDuplicate(AudioBuffer* source);
// Stops and frees the buffer; the data goes with its last user.
void AudioBufferRelease(AudioBuffer* buffer);

// Gives the bytes [offset, offset + bytes) as one or two regions: the second
// is the part that wraps to the buffer's start (null, 0 when none).
// bytes 0 or above the size, or an offset past the end, give -1.
int AudioBufferLock(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1,
                    uint32_t* size1, void** region2, uint32_t* size2);
// Ends a lock; -1 when the regions are not the buffer's.
int AudioBufferUnlock(AudioBuffer* buffer, void* region1, uint32_t size1, void* region2,
                      uint32_t size2);

// Plays from the play cursor; looping plays on at the start after the end.
// A one-shot buffer that reaches its end stops with its cursor back at 0.
int AudioBufferPlay(AudioBuffer* buffer, int looping);
// Stops; the play cursor stays where it was.
int AudioBufferStop(AudioBuffer* buffer);
// kAudioPlaying | kAudioLooping bits, or -1.
int AudioBufferStatus(AudioBuffer* buffer);
// The play cursor (the next byte the mixer reads) and the write cursor (the
// first byte that is safe to change: the mixer copies data as it mixes, so
// both are the same here). Either pointer may be null.
int AudioBufferGetPosition(AudioBuffer* buffer, uint32_t* play, uint32_t* write);
// Moves the play cursor (rounded down to a whole frame); -1 past the end.
int AudioBufferSetPosition(AudioBuffer* buffer, uint32_t offset);
// Reads the data in another layout from now on (the size stays); -1 for a
// bad format.
int AudioBufferSetFormat(AudioBuffer* buffer, const AudioFormat* format);
void AudioBufferGetFormat(AudioBuffer* buffer, AudioFormat* out);
uint32_t AudioBufferSize(AudioBuffer* buffer);
// Gain in hundredths of a decibel, 0 (full) down to -10000 (silent).
int AudioBufferSetVolume(AudioBuffer* buffer, int hundredthsDb);
// Balance in hundredths of a decibel taken off the other side: -10000
// (left only) .. 0 (centre) .. 10000 (right only). 0, or -1 out of range.
int AudioBufferSetPan(AudioBuffer* buffer, int hundredthsDb);
// Plays the data at rate frames per second from now on (the pitch follows).
// 0, or -1 outside kAudioMinRate..kAudioMaxRate.
int AudioBufferSetRate(AudioBuffer* buffer, int rate);
// Live buffers (tests check that everything was released).
int AudioBufferCount();

// A voice whose samples are made while mixing: render fills frames stereo
// 16-bit frames at the device rate and returns how many it made (the rest
// is silence). It runs on the mixing thread under the mixer's lock, so it
// must not call back into this service. Null without a device or memory.
struct AudioGenerator;
AudioGenerator* AudioGeneratorCreate(int (*render)(void* user, int16_t* out, int frames),
                                     void* user);
// Once this returns, render is never called again.
void AudioGeneratorRelease(AudioGenerator* generator);

// ---------------------------------------------------------------- test hooks

// Manual mode only: mixes frames device frames into out (16-bit, the
// device's channel count interleaved; out may be null to discard). 0, or -1
// outside manual mode.
int AudioAdvance(int frames, int16_t* out);
