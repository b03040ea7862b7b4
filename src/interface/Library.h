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

// Runs the start-up once if no load ran it, as when a host links the static
// library: a linker takes only the units a host refers to, so the shared
// library's load-time constructor is not among them. The exports call it
// before they touch the built-in engine or make an engine.
void EnsureLibraryLoaded() noexcept;

// The built-in engine after the start-up.
inline TEngine &LoadedBuiltInEngine() noexcept {
    EnsureLibraryLoaded();
    return BuiltInEngine();
}

}  // namespace tintora
