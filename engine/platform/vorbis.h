// Ogg Vorbis decoding for the sound converter, reading through callbacks
// over the converter's own stream.
#pragma once

#include <cstddef>
#include <cstdint>

// The data source: source is handed back to every call unchanged.
struct VorbisIo {
    size_t (*read)(void* buffer, size_t size, size_t count, void* source);
    int (*seek)(void* source, int64_t offset, int origin);  // 0, or -1
    long (*tell)(void* source);
};

struct VorbisFile;

// Opens the stream (positioned at 0): null when it is not Ogg Vorbis.
VorbisFile* VorbisOpen(const VorbisIo* io, void* source);
void VorbisClose(VorbisFile* file);
// Channels and rate of the current bitstream.
void VorbisInfo(VorbisFile* file, int* channels, int* rate);
// Reads up to size bytes of little-endian PCM of width bytes per sample
// (signed unless width is 1): bytes read, 0 at the end, negative on error.
long VorbisRead(VorbisFile* file, void* out, int size, int width);
// Jumps to sample frame s: 0, or -1.
int VorbisSeek(VorbisFile* file, int64_t s);
// Sample frames of the whole file, or -1.
int64_t VorbisTotal(VorbisFile* file);
