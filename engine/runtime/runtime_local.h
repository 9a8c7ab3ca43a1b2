// The local header of the runtime: the window and its pump.
#pragma once

#include "runtime/runtime.h"
#include "runtime/window.h"
