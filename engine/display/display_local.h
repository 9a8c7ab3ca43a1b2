// The local header of the display: the screens and the present, shared by
// its own files.
#pragma once

#include "display/display.h"
#include "display/screen.h"
