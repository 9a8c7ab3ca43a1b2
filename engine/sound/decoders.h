// The compressed WAV formats decoded by the engine itself: IMA ADPCM and
// MS ADPCM blocks, mu-law and A-law samples. Output is 16-bit signed PCM,
// channels interleaved.
#pragma once

#include <cstdint>

// Sample frames in an IMA ADPCM block of size bytes (a short last block
// counts only its complete 8-sample groups); 0 when the header is cut off.
int ImaAdpcmFramesInBlock(uint32_t size, int channels);
// Decodes one block into out (room for maxFrames frames): frames written.
int ImaAdpcmDecodeBlock(const unsigned char* block, uint32_t size, int channels, int16_t* out,
                        int maxFrames);

// Sample frames in an MS ADPCM block of size bytes; 0 when the header is cut off.
int MsAdpcmFramesInBlock(uint32_t size, int channels);
// coefs holds numCoef predictor pairs (numCoef >= 1); a block naming a
// predictor past the table uses the last one.
int MsAdpcmDecodeBlock(const unsigned char* block, uint32_t size, int channels,
                       const int16_t (*coefs)[2], int numCoef, int16_t* out, int maxFrames);
// The seven predictor pairs every MS ADPCM file carries.
extern const int16_t kMsAdpcmStandardCoefs[7][2];

int16_t MuLawToLinear(unsigned char u);
int16_t ALawToLinear(unsigned char a);
