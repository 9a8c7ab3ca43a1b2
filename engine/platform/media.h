// The media service of the platform layer: video files decoded into pixel
// buffers, their sound played through the mixer as a voice of its own.
// A movie reads only through the engine's stream interface (stream.h); no
// file name or URL ever reaches the demuxer, and the demuxer may not open
// further files of its own. Everything but the sound voice runs on the
// caller's thread; the voice reads a ring the caller keeps filled.
#pragma once

#include <cstdint>

#include "platform/stream.h"

struct MediaMovie;

// Why an open failed.
enum MediaError {
    kMediaOk = 0,
    kMediaErrOpen = 1,       // the bytes are no container this service plays
    kMediaErrNotMovie = 2,   // no video stream with a picture of a size above 0
    kMediaErrTooLarge = 3,   // the picture exceeds the caller's limits
    kMediaErrDecoder = 4,    // no decoder for the video stream
    kMediaErrConverter = 5,  // the pixels cannot be converted into the format asked for
    kMediaErrMemory = 6,
    kMediaErrSeekable = 7,  // the stream cannot seek (the caller may copy it to a file)
};

// The pixel layout frames are converted into: 16-bit 5-6-5 or 32-bit
// 8-8-8 with the top byte unused, both little-endian.
enum MediaPixels { kMediaPixels565 = 0, kMediaPixelsXrgb32 = 1 };

struct MediaStreamInfo {
    int video;           // 1 video, 0 sound
    char codec[32];      // decoder name
    int width, height;   // video
    int rate, channels;  // sound
};

struct MediaInfo {
    int width, height;               // picture size
    int frameRateNum, frameRateDen;  // frames per second as a fraction; 0/1 unknown
    int64_t frameTimeUs;             // time per frame
    int64_t durationUs;              // -1 unknown
    char container[32];              // demuxer name
    int streamCount;                 // streams described below (at most 8)
    MediaStreamInfo streams[8];
    int hasSound;  // the movie's sound is decoded (a voice exists)
};

struct MediaOpenParams {
    int pixels;        // MediaPixels
    int64_t maxSide;   // a side above this is refused
    int64_t maxBytes;  // a frame buffer above this is refused
    int wantSound;     // 1: play the sound through the mixer when a device is open
};

// Opens a movie over source (the movie keeps it and closes it through its
// table on MediaClose; on failure the caller still owns it). Null with
// *error set on failure.
MediaMovie* MediaOpen(const ReaderStream* source, const MediaOpenParams* params, int* error);
// Stops the voice, frees everything, closes the stream.
void MediaClose(MediaMovie* movie);
const MediaInfo* MediaGetInfo(const MediaMovie* movie);

// Brings the picture up to the frame shown at time us (microseconds from
// the start) and writes it into dst (pitch bytes a row, width x height in
// the open's pixel layout) when it changed. 1 a new frame was written, 0 the
// picture stays, -1 the stream has no frame left at or after us.
int MediaFrameAt(MediaMovie* movie, int64_t us, void* dst, int pitch);
// Writes the frame last written once more (into pixels that were lost or
// into another buffer). 0, or -1 before the first frame.
int MediaRedraw(MediaMovie* movie, void* dst, int pitch);
// The time of the frame last written; -1 before the first.
int64_t MediaShownTime(const MediaMovie* movie);
// Moves to time us: the next MediaFrameAt shows the frame at us, the sound
// goes on from there. 0, or -1 when the stream cannot seek.
int MediaSeek(MediaMovie* movie, int64_t us);

// Keeps the sound ring filled (decoding ahead); the message pump runs it.
void MediaService(MediaMovie* movie);
// Starts or holds the sound voice.
void MediaSoundRun(MediaMovie* movie, int run);
// The time of the sound the mixer plays now; 0 when the sound cannot serve
// as the clock (no voice, or it has played all it had), else 1.
int MediaSoundClock(MediaMovie* movie, int64_t* us);
// Gain of the movie's sound in hundredths of a decibel, 0 down to -10000.
void MediaSetVolume(MediaMovie* movie, int hundredthsDb);
