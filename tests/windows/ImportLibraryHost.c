/* A C host linked against tintora.lib: the calls go through the import
   library, which must bind the stdcall references that tintora.h produces
   (Name@N) to the DLL's undecorated exports. Exit status 0 when every check
   holds. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tintora.h"
#include "tintora_exports.h"

/* Check adds to this count, and main turns it into the final message and the exit status. */
static int failures = 0;

/* A failed check is printed and counted but does not end the program, so one run shows every
   mismatch. */
static void Check(int ok, const char *what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    HMODULE dll = GetModuleHandleA("tintora.dll");
    /* Starts with a Param of 3.0 that the library should not report, so the check for 0.0 below
       passes only if TTRGetCurve really fills the structure. */
    TCurveSetting curve = {0, 3.0f};
    TCorrectionParams params;
    TTREngine *engine;
    Check(dll != NULL, "tintora.dll is loaded with the program");
    /* The remaining checks look their exports up through this handle, so nothing further can be
       compared without it. */
    if (dll == NULL) return 1;
    /* Both sides are addresses. They are equal only if the linked reference resolved to the very
       function that the DLL exports under the undecorated name. */
    Check((uintptr_t)TTRDoImageOperation == (uintptr_t)GetProcAddress(dll, "TTRDoImageOperation"),
          "the import binds TTRDoImageOperation by name");
    /* Every export of the list, referenced as tintora.h declares it, is the
       DLL's function at its ordinal. */
#define CHECK_IMPORT(ordinal, name, bytes)                                              \
    Check((uintptr_t)name == (uintptr_t)GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), \
          "the import binds " #name " at its ordinal");
    /* Expands to one Check per entry of the list. MAKEINTRESOURCEA makes GetProcAddress search by
       ordinal instead of by name. */
    TINTORA_EXPORTS(CHECK_IMPORT)
#undef CHECK_IMPORT
    Check((uintptr_t)SetDecryptionKey == (uintptr_t)GetProcAddress(dll, MAKEINTRESOURCEA(15)),
          "the import binds SetDecryptionKey, ordinal 15");
    Check(TTRIsRepeatedOperationAvailable(0) == 0, "nothing is stored at load");
    TTRGetCurve(&curve);
    Check(curve.CurveType == ctBezier && curve.Param == 0.0f, "the curve starts as Bezier");
    /* Gives every field a defined value before the calls below receive the structure. */
    memset(&params, 0, sizeof params);
    Check(TTRDoImageOperation(7, &params, NULL) == TTR_BAD_ARGUMENT, "kind 7 is refused");
    Check(TTRSetLastProcessing(NULL, NULL, 0) == 0, "an empty block is refused");
    SetDecryptionKey(&params);
    Check((uintptr_t)TTRCreateEngine == (uintptr_t)GetProcAddress(dll, MAKEINTRESOURCEA(16)),
          "the import binds TTRCreateEngine, ordinal 16");
    Check((uintptr_t)TTREngineGetWorkerThreads == (uintptr_t)GetProcAddress(dll, MAKEINTRESOURCEA(34)),
          "the import binds TTREngineGetWorkerThreads, ordinal 34");
    Check((uintptr_t)TTRGetLibraryVersion == (uintptr_t)GetProcAddress(dll, MAKEINTRESOURCEA(35)),
          "the import binds TTRGetLibraryVersion, ordinal 35");
#ifdef TINTORA_VERSION_STRING
    /* strcmp gives 0 for equal strings, so this compares the text and not the pointers. */
    Check(strcmp(TTRGetLibraryVersion(), TINTORA_VERSION_STRING) == 0,
          "the DLL reports the version it was built as");
#endif
    engine = TTRCreateEngine();
    Check(engine != NULL, "an engine is created");
    Check(TTREngineDoImageOperation(engine, 7, &params, NULL, NULL) == TTR_BAD_ARGUMENT,
          "engines refuse kind 7");
    /* The && fixes the order: the count is read back only after setting it to 2 has succeeded. */
    Check(TTREngineSetWorkerThreads(engine, 2) == TTR_OK && TTREngineGetWorkerThreads(engine) == 2,
          "an engine keeps its thread count");
    TTRFreeEngine(engine);
    printf("%s\n",
           failures == 0 ? "import library host: all checks passed" : "import library host: failures");
    return failures == 0 ? 0 : 1;
}
