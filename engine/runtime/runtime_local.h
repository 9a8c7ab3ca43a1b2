// The local header of the runtime: the window and its pump, and the hooks
// of subsystems still to come.
#pragma once

#include "runtime/hooks.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
