// GraphImage: a decoded picture in memory, the form every image file takes
// before it becomes a graph, a memory image, a texture or a bitmap.
#pragma once

#include <cstdint>

#include "memimg/color_format.h"

struct GraphImage {
    ColorFormat format;       // pixel layout
    uint8_t palette[256][4];  // blue, green, red, 0; meaningful for 8-bit images only
    int width;                // pixels per row
    int height;               // rows, top row first
    int pitch;                // bytes from one row to the next
    void* pixels;             // height * pitch bytes from EngineAlloc, owned by the image
};
