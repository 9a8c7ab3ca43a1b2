// The hooks of subsystems still to come; see the header.
#include "runtime/runtime_local.h"

void HookPrepareDrawSurfaces() {}
