// The library's start-up and shut-down work, run when it is loaded into and
// unloaded from a process, and the built-in engine of the classic exports.
#pragma once

#include "process/Engine.h"

namespace tintora {

// Ratio table (built once per process), then the built-in engine: default
// curve, no key, the six empty repeat objects.
void LibraryLoad();
// The built-in engine's six repeat objects (kind 0 first), then its preset.
void LibraryUnload();

// The engine the fifteen classic exports act on.
TEngine &BuiltInEngine();

}  // namespace tintora
