// The DLL's process attach and detach notifications run the library's
// start-up and shut-down work.
#include <windows.h>

#include "interface/Library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Start-up and shut-down set the engine's floating-point environment
    // themselves: the loading thread may run at 53 bits.
    try {
        switch (reason) {
            case DLL_PROCESS_ATTACH:
                tintora::LibraryLoad();
                break;
            case DLL_PROCESS_DETACH:
                // At process exit (reserved non-null) the other threads are gone,
                // possibly in the middle of a heap call, and the system reclaims
                // every block anyway; only a FreeLibrary releases the objects.
                if (reserved == nullptr) tintora::LibraryUnload();
                break;
            default:
                break;
        }
    } catch (...) {
        // A library that could not create its objects refuses to load.
        return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    }
    return TRUE;
}
