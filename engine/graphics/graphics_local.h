// The local header of graphics: what its own files share and other folders
// may not call (2D surfaces and the image readers).
#pragma once

#include "graphics/graphics.h"
#include "graphics/image_read.h"
#include "graphics/image_read_local.h"
#include "graphics/surface2d.h"
#include "graphics/texture_tile.h"

#include <climits>
#include <cstdint>

// A 2D surface's texture copy goes (the device is going away); the next
// draw by the device makes it again.
void DropImageSurfaceTexture(int handle);

// Chooses the draw backend of the screens made (software images or the
// device); the display's screens do, whenever they are made.
void SelectDrawBackend();

// a + b, held at the ends of int: a far corner that does not fit is far off
// every target either way.
inline int SatAdd(int a, int64_t b) {
    const int64_t v = int64_t{a} + b;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}
