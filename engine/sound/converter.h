// The sound converter: sits on a stream, recognises the file kind (PCM WAV,
// compressed WAV, Ogg Vorbis, MPEG audio, tried in that order) and delivers
// PCM bytes on demand, jumps to a sample frame and tells the total size.
#pragma once

#include <cstdint>

#include "file/file.h"
#include "sound/sound_format.h"

struct CodecStream;
struct VorbisFile;

inline constexpr int kConverterPcm = 0;  // PCM WAV
inline constexpr int kConverterAcm = 1;  // compressed WAV or MPEG audio
inline constexpr int kConverterOgg = 2;  // Ogg Vorbis

// Fields of the codec readers (compressed WAV and MPEG audio).
struct ConverterAcm {
    unsigned char* sourceFormat;  // owned copy of the source format
    int sourceFormatSize;         // its bytes
    CodecStream* main;            // the conversion that produces the delivered PCM
    unsigned char* sourceData;    // owned copy of the whole compressed data
    int sourceSize;               // its bytes
    int sourceOffset;             // bytes of it consumed by the main conversion
    int64_t frameSamples;         // MPEG: sample frames of all frames; compressed WAV: -1
};

// Fields of the Ogg Vorbis reader.
struct ConverterOgg {
    int opened;        // 1 while file is open
    VorbisFile* file;  // the decoder's state, owned
    int sampleWidth;   // bytes per output sample
};

struct SoundConverter {
    int ready;                 // 1 after a successful OpenSoundConverter
    int atEnd;                 // 1 after a read delivered less than asked; cleared by seeks
    int kind;                  // kConverterPcm, kConverterAcm or kConverterOgg
    ReaderStream stream;       // the source; closed by its owner, never here
    int64_t formatPosition;    // WAV: where the "fmt " body lies
    int formatSize;            // WAV: its size
    int64_t dataPosition;      // first byte of sound data (WAV "data" body, first MPEG frame)
    int dataSize;              // bytes of source sound data
    SoundFormat outFormat;     // the PCM delivered
    ConverterAcm acm;          // kind kConverterAcm
    ConverterOgg ogg;          // kind kConverterOgg
    unsigned char* outBuffer;  // decoded PCM waiting to be delivered, owned
    int outBufferSize;         // its capacity
    int available;             // bytes in it not delivered yet
    int readOffset;            // offset of the next of them
    int64_t position;          // PCM bytes delivered since the start (or the last seek)
};

// Ogg Vorbis output width in bytes (the sound module sets it at start-up).
inline int g_oggSampleWidth = 2;

// 0, or -1 when no reader accepts the data (nothing is left allocated).
int OpenSoundConverter(const ReaderStream* stream, SoundConverter* conv);
// Bytes delivered (0 at the end), -1 when not ready.
int ReadSoundConverter(SoundConverter* conv, void* dest, int bytes);
// Moves to sample frame s (clamped to the end of the data): 0, -1 when not ready.
int SeekSoundConverter(SoundConverter* conv, int64_t s);
// Total PCM bytes of the sound (the decoders' own count; the data may end earlier).
int64_t GetSoundConverterSize(SoundConverter* conv);
SoundFormat GetSoundConverterFormat(const SoundConverter* conv);
// Frees everything the reader holds: 0, -1 when not ready.
int CloseSoundConverter(SoundConverter* conv);

// The whole sound as PCM: *data (EngineAlloc, the caller frees) and its size.
// -1 when nothing could be converted (the converter stays open).
int ConvertSoundToPcm(SoundConverter* conv, SoundFormat* format, unsigned char** data, int* size);
// A RIFF WAVE image of the PCM: *image (EngineAlloc) of *imageSize = size + 46 bytes.
int BuildWavImage(const SoundFormat* format, const void* data, int size, unsigned char** image,
                  int* imageSize);
