// JPEG decoding over a ReaderStream, through libjpeg's 6b interface.
// Every libjpeg error is caught inside these calls; none escapes them.
#pragma once

#include <cstdint>

#include "platform/stream.h"

struct JpegDecoder;

struct JpegHeader {
    int width;       // output pixels per row
    int height;      // output rows
    int components;  // 1: grey bytes; 3: blue, green, red bytes
};

// Reads the header and starts decompression; null when the stream is not a
// JPEG libjpeg can decode or its picture exceeds maxSide pixels a side or
// maxBytes of samples (everything freed, nothing printed).
JpegDecoder* JpegDecoderOpen(ReaderStream* stream, int64_t maxSide, int64_t maxBytes,
                             JpegHeader* header);
// Decodes every row into dst, rows pitch bytes apart. 0 or -1.
int JpegDecoderRead(JpegDecoder* decoder, uint8_t* dst, int64_t pitch);
// Frees the decoder; null is allowed.
void JpegDecoderClose(JpegDecoder* decoder);
