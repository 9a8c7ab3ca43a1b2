// The local header of the 3D device: what its two files share. device3d.cpp
// keeps the device and its objects (start and stop, targets, textures,
// device loss, formats); device_draw.cpp draws (the state cache and its
// mapping to GL, the vertex batch, the pictures and the fills).
#pragma once

#include "device3d/device3d.h"

inline Device3DState& S() {
    return g_device3d;
}

// Where the batch's vertices of a kind start.
inline uint8_t* BufferStart(DeviceRecord* r, int kind) {
    switch (kind) {
        case VERTEX_PLAIN:
            return reinterpret_cast<uint8_t*>(r->plain);
        case VERTEX_TEX2:
            return reinterpret_cast<uint8_t*>(r->tex2);
        default:
            return reinterpret_cast<uint8_t*>(r->tex1);
    }
}

// Unbinds the graph's texture, flushing first.
void UnbindTexture(DeviceRecord* r);
