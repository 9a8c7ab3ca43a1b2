// The local header of graphics: what its own files share and other folders
// may not call (2D surfaces and the image readers).
#pragma once

#include "graphics/graphics.h"
#include "graphics/image_read.h"
#include "graphics/image_read_local.h"
#include "graphics/surface2d.h"
#include "graphics/texture_tile.h"
