// The suite links the engine's objects into its own program, where no DLL
// attach notification arrives: a static object loads the library's state
// before the tests start and unloads it at exit, as the DLL's attach and
// detach would.
#include "interface/Library.h"

namespace {

struct SuiteLibraryLifetime {
    SuiteLibraryLifetime() { tintora::LibraryLoad(); }
    ~SuiteLibraryLifetime() { tintora::LibraryUnload(); }
    SuiteLibraryLifetime(const SuiteLibraryLifetime &) = delete;
    SuiteLibraryLifetime &operator=(const SuiteLibraryLifetime &) = delete;
} lifetime;

}  // namespace
