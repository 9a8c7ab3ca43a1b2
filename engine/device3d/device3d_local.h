// The local header of the 3D device: what its own files share. The device
// is one file today; the record and state it keeps are public (graphics
// writes vertices into the batch), so nothing is local yet.
#pragma once

#include "device3d/device3d.h"
