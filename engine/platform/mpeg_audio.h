// MPEG audio (Layers I, II and III) decoding for the sound converter's codec
// layer: compressed frames go in as they come, 16-bit PCM comes out.
#pragma once

#include <cstddef>

struct MpegDecoder;

// A decoder whose output is 16-bit signed PCM at rate and channels, whatever
// the frames carry (the library converts when a frame differs). Null when
// the library cannot be set up.
MpegDecoder* MpegDecoderOpen(int rate, int channels);
void MpegDecoderClose(MpegDecoder* decoder);
// Hands over compressed bytes (copied): 0, or -1.
int MpegDecoderFeed(MpegDecoder* decoder, const void* data, size_t size);
// Fills out with up to size bytes of PCM decoded from what was fed: bytes
// written, 0 when more input is needed, -1 when the data cannot be decoded.
long MpegDecoderRead(MpegDecoder* decoder, void* out, size_t size);
