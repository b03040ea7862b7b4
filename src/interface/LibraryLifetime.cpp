// Off Windows the shared object's constructors and destructors stand in for
// the process attach and detach notifications of the DLL.
#include "interface/Library.h"

namespace tintora {

namespace {

struct LibraryLifetime {
    LibraryLifetime() { LibraryLoad(); }
    ~LibraryLifetime() { LibraryUnload(); }
    LibraryLifetime(const LibraryLifetime &) = delete;
    LibraryLifetime &operator=(const LibraryLifetime &) = delete;
} lifetime;

}  // namespace

}  // namespace tintora
