// Internals of the software renderer shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memimg/memimg.h"

inline uint8_t* MemImgLine(const MEMIMG* img, int y) {
    return static_cast<uint8_t*>(img->pixels) + static_cast<ptrdiff_t>(y) * img->pitch;
}

// Whether a 32-bit pixel without alpha matches a key: byte 3 of such pixels
// is unused (converters write it as 0xFF), so only colour bytes count.
inline bool Key32Matches(uint32_t pixel, uint32_t key) {
    return ((pixel ^ key) & 0x00FFFFFFu) == 0;
}

// Run class of one pixel: RUN_SKIP, RUN_COPY or RUN_BLEND.
inline int RunClassOf(const MEMIMG* img, const uint8_t* p) {
    if (img->paletted) return p[0] == img->colorKey ? RUN_SKIP : RUN_COPY;
    if (img->hasAlpha) {
        const uint8_t a = img->pixelKind == KIND_COLOR16 ? p[2] : p[3];
        return a == 0 ? RUN_SKIP : a == 255 ? RUN_COPY : RUN_BLEND;
    }
    if (img->pixelKind == KIND_COLOR16) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v == (img->colorKey & 0xFFFF) ? RUN_SKIP : RUN_COPY;
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return Key32Matches(v, img->colorKey) ? RUN_SKIP : RUN_COPY;
}

// After pixels of img changed: keeps a valid run table valid.
void MemImgPixelsChanged(MEMIMG* img);
// The palette of a paletted image as 256 values in its pixel encoding.
void MemImgPaletteValues(const MEMIMG* img, uint32_t out[256]);
// The colour key as 0x00RRGGBB (converters compare keys as such colours).
uint32_t MemImgKeyAsRgb(const MEMIMG* img);
