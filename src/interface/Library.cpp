#include "interface/Library.h"

#include "curves/TTRCurves.h"
#include "layers/SearchUnit.h"
#include "repeat/RepeatUnit.h"

namespace tintora {

void *DecryptionKey = nullptr;

void LibraryLoad() {
    BuildRatioTable();
    SetDefaultCurve();
    CreateRepeatObjects();
}

void LibraryUnload() {
    DestroyRepeatObjects();
    DestroyPreset();
}

#if !defined(_WIN32)
namespace {
// Off Windows the shared object's constructors and destructors stand in for
// the process attach and detach notifications.
struct LibraryLifetime {
    LibraryLifetime() { LibraryLoad(); }
    ~LibraryLifetime() { LibraryUnload(); }
    LibraryLifetime(const LibraryLifetime &) = delete;
    LibraryLifetime &operator=(const LibraryLifetime &) = delete;
} lifetime;
}  // namespace
#endif

}  // namespace tintora
