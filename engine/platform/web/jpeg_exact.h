// Shared inside the browser build's platform layer: baseline JPEG decoding
// with the native decoder's arithmetic (see jpeg_exact_web.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a baseline (sequential, Huffman, 8-bit) JPEG with one or three
// components into rows of `components` bytes a pixel, blue-green-red for
// colour (malloc; the caller frees it). Null for any other kind of file,
// damaged data or a picture of more than maxSamples samples (width x height
// x components); *unsupported is set when the file is valid but of a kind
// this decoder leaves to another.
uint8_t* JpegDecodeExact(const uint8_t* data, size_t size, int64_t maxSamples, int* width,
                         int* height, int* components, bool* unsupported);
