// The library's start-up and shut-down work, run when it is loaded into and
// unloaded from a process.
#pragma once

namespace tintora {

// Ratio table, curve default, then the six empty repeat objects.
void LibraryLoad();
// The six repeat objects (kind 0 first), then the preset.
void LibraryUnload();

// The pointer SetDecryptionKey stores; nothing reads it.
extern void *DecryptionKey;

}  // namespace tintora
