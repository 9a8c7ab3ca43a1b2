// The conversion layer: turns compressed WAV formats and MPEG audio frames
// into 16-bit PCM chunk by chunk, telling how much source each step used and
// how much PCM it made. IMA ADPCM, MS ADPCM, mu-law and A-law are decoded by
// the engine itself, MPEG audio (Layers I-III) by the platform layer.
#pragma once

#include <cstdint>

#include "sound/sound_format.h"

inline constexpr uint16_t kFormatMsAdpcm = 0x0002;
inline constexpr uint16_t kFormatALaw = 0x0006;
inline constexpr uint16_t kFormatMuLaw = 0x0007;
inline constexpr uint16_t kFormatImaAdpcm = 0x0011;
inline constexpr uint16_t kFormatMpeg = 0x0050;        // MPEG-1 Layers I and II
inline constexpr uint16_t kFormatMpegLayer3 = 0x0055;  // MPEG Layer III

// Source bytes a conversion step is given at most (at least one whole block).
inline constexpr uint32_t kCodecChunk = 2048;

// A four-byte MPEG audio frame header, decoded.
struct MpegFrameInfo {
    int version;       // 1 = MPEG-1, 2 = MPEG-2
    int layer;         // 1, 2 or 3
    int bitrateIndex;  // 1..14
    int rateIndex;     // 0..2
    int padding;       // 0 or 1
    int channels;      // 1 or 2
    int bitrate;       // kbit/s
    int rate;          // samples per second
    int frameLength;   // bytes of the whole frame, header included
    int samples;       // sample frames the frame decodes to
};
// 0, or -1 when h is not a sync or names a free-format, reserved or
// unknown bitrate, rate or layer.
int MpegDecodeFrameHeader(const unsigned char h[4], MpegFrameInfo* out);

// The encoder's info frame: a first frame that carries a "Xing" or "Info"
// header instead of sound, often with LAME's extension naming the samples
// the encoder put before and after the sound.
struct MpegInfoFrame {
    int hasGap;   // 1 when the extension gave delay and padding
    int delay;    // sample frames the encoder put before the sound
    int padding;  // sample frames it put after the sound
};
// Reads frame (size bytes, starting with the header m was decoded from):
// 0 with *out filled when it is an info frame, else -1.
int MpegReadInfoFrame(const unsigned char* frame, int size, const MpegFrameInfo& m,
                      MpegInfoFrame* out);

struct CodecStream;

// The PCM format (16 bits, the source's channels and rate) that a source
// format of size bytes (the whole WAV "fmt " body) converts to: 0, or -1
// when the format is not one the layer decodes or its fields are unusable.
int CodecSuggest(const unsigned char* srcFormat, int size, SoundFormat* pcm);
// A conversion from that format; null on failure. Freed by CodecClose.
CodecStream* CodecOpen(const unsigned char* srcFormat, int size);
void CodecClose(CodecStream* codec);
// Source bytes one conversion step should be given: kCodecChunk, or one
// block when the format's blocks are larger.
uint32_t CodecChunkSize(const CodecStream* codec);
// PCM bytes the whole source data src (size bytes) converts to.
int64_t CodecPcmSize(const CodecStream* codec, const unsigned char* src, uint32_t size);
// One step: first hands out PCM left over from earlier steps, then decodes
// whole blocks of src while dst has room (a source shorter than one block is
// the last, short block, and is decoded as far as it goes). *used is the
// source consumed, *produced the PCM written. 0, or -1 when the data cannot
// be decoded.
int CodecConvert(CodecStream* codec, const unsigned char* src, uint32_t srcLen, unsigned char* dst,
                 uint32_t dstSize, uint32_t* used, uint32_t* produced);
