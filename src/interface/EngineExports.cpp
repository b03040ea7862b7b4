// The engine exports: creating and freeing engines, the fifteen operations
// on the engine the host names, the library's version and its status texts.
#include <new>

#include "common/Status.h"
#include "interface/EngineCalls.h"
#include "interface/Library.h"
#include "platform/Platform.h"
#include "tintora.h"
// Included by name: the library cannot be built without its version.
#include "tintora_version.h"

using namespace tintora;

// The host's handle is the engine itself.
struct TTREngine {
    // Held by value, so the engine lives and dies with its handle.
    TEngine Engine;
};

namespace {

TEngine *Of(TTREngine *engine) {
    // Null is passed on as null, because taking a member's address through a null handle would be
    // undefined; the called operation then decides how to answer it.
    return engine != nullptr ? &engine->Engine : nullptr;
}

}  // namespace

extern "C" {

// Builds an engine in two stages, first the object and then its repeat objects, and hands it out
// only when both succeed. The caller owns the result and gives it back through TTRFreeEngine.
TTR_API TTREngine *TTR_CALL TTRCreateEngine(void) {
    try {
        EnsureLibraryLoaded();  // every engine reads the ratio table
        if (!platform::AllocationPermitted()) return nullptr;
        // The nothrow form covers only the allocation of this object; an exception from its
        // constructor still goes to the handler below.
        auto *engine = new (std::nothrow) TTREngine;
        if (engine == nullptr) return nullptr;
        if (!engine->Engine.Repeats.Create()) {
            // Without this check the host would hold an engine that Usable answers with NoMemory
            // on every guarded call.
            delete engine;
            return nullptr;
        }
        return engine;
    } catch (...) {
        // No exception may reach a C caller, so each kind of failure looks the same to the host: a
        // null handle.
        return nullptr;
    }
}

TTR_API void TTR_CALL TTRFreeEngine(TTREngine *Engine) {
    // Deleting null does nothing, so a failed creation needs no special care. The handle must not
    // be in use by another call, nor be used or freed again afterwards.
    delete Engine;
}

TTR_API int32_t TTR_CALL TTREngineDoImageOperation(TTREngine *Engine, uint32_t Kind, void *Params,
                                                   TEngineProgressCallback Progress, void *User) {
    // The callback and its User pointer travel together in a temporary that lives until the
    // operation returns.
    return calls::DoImageOperation(Of(Engine), Kind, Params, TProgress(Progress, User));
}

TTR_API int32_t TTR_CALL TTREngineDoRepeatedImageOperation(TTREngine *Engine, uint32_t Kind,
                                                           const TRepeatParams *Params,
                                                           TEngineProgressCallback Progress, void *User) {
    // Kind counts repeat objects here, so its limit differs from that of
    // TTREngineDoImageOperation.
    return calls::DoRepeatedImageOperation(Of(Engine), Kind, Params, TProgress(Progress, User));
}

TTR_API int32_t TTR_CALL TTREngineIsRepeatedOperationAvailable(TTREngine *Engine, uint32_t Kind) {
    return calls::IsRepeatedOperationAvailable(Of(Engine), Kind);
}

TTR_API int32_t TTR_CALL TTREngineExtractImageColor(TTREngine *Engine, TAreaColorParams *Params) {
    return calls::ExtractImageColor(Of(Engine), Params);
}

TTR_API int32_t TTR_CALL TTREngineSaveLastProcessing(TTREngine *Engine, const char *FileName, uint32_t Kind) {
    return calls::SaveLastProcessing(Of(Engine), FileName, Kind);
}

TTR_API int32_t TTR_CALL TTREngineLoadLastProcessing(TTREngine *Engine, const char *FileName,
                                                     uint32_t *Kind) {
    // Kind is purely an output and may be null; the file itself says which object it fills.
    return calls::LoadLastProcessing(Of(Engine), FileName, Kind);
}

TTR_API int32_t TTR_CALL TTREngineSetPresetFile(TTREngine *Engine, const char *FileName) {
    return calls::SetPresetFile(Of(Engine), FileName);
}

TTR_API int32_t TTR_CALL TTREngineApplyPresetCorrection(TTREngine *Engine, TGlobalHandle Bitmap) {
    return calls::ApplyPresetCorrection(Of(Engine), Bitmap);
}

TTR_API int32_t TTR_CALL TTREngineExtractImageRegionsColor(TTREngine *Engine, TAreasColorParams *Params) {
    return calls::ExtractImageRegionsColor(Of(Engine), Params);
}

TTR_API int32_t TTR_CALL TTREngineDoImageOperationPreview(TTREngine *Engine, uint32_t Kind,
                                                          const TPreviewParams *Params) {
    return calls::DoImageOperationPreview(Of(Engine), Kind, Params);
}

TTR_API int32_t TTR_CALL TTREngineGetLastProcessing(TTREngine *Engine, uint32_t Kind, void *Buffer,
                                                    int32_t Size) {
    return calls::GetLastProcessing(Of(Engine), Kind, Buffer, Size);
}

TTR_API int32_t TTR_CALL TTREngineSetLastProcessing(TTREngine *Engine, uint32_t *Kind, const void *Data,
                                                    int32_t Size) {
    // Like the file variant, this takes the kind from the data and merely reports it through Kind.
    // A positive result includes the kind prefix, as in TTREngineGetLastProcessing.
    return calls::SetLastProcessing(Of(Engine), Kind, Data, Size);
}

TTR_API void TTR_CALL TTREngineSetCurve(TTREngine *Engine, const TCurveSetting *Setting) {
    // With no status to return, a null engine or setting is ignored silently.
    calls::SetCurve(Of(Engine), Setting);
}

TTR_API void TTR_CALL TTREngineGetCurve(TTREngine *Engine, TCurveSetting *Setting) {
    // After a null engine Setting keeps its old contents, so a host that may pass one should fill
    // it beforehand.
    calls::GetCurve(Of(Engine), Setting);
}

TTR_API void TTR_CALL TTREngineSetDecryptionKey(TTREngine *Engine, void *Key) {
    calls::SetDecryptionKey(Of(Engine), Key);
}

TTR_API int32_t TTR_CALL TTREngineSetWorkerThreads(TTREngine *Engine, int32_t Threads) {
    return calls::SetWorkerThreads(Of(Engine), Threads);
}

TTR_API int32_t TTR_CALL TTREngineGetWorkerThreads(TTREngine *Engine) {
    return calls::WorkerThreads(Of(Engine));
}

TTR_API const char *TTR_CALL TTRGetLibraryVersion(void) {
    // Needs no engine, so a host can ask before it creates one.
    return TINTORA_VERSION_STRING;
}

TTR_API int32_t TTR_CALL TTREngineSetPointMeasurement(TTREngine *Engine,
                                                      const TPointMeasurement *Measurement) {
    // The measurement is copied, so the host may release its structure once the call returns.
    return calls::SetPointMeasurement(Of(Engine), Measurement);
}

TTR_API int32_t TTR_CALL TTREngineGetPointMeasurement(TTREngine *Engine, TPointMeasurement *Measurement) {
    return calls::GetPointMeasurement(Of(Engine), Measurement);
}

TTR_API const char *TTR_CALL TTRGetStatusText(int32_t Status) {
    // Within this function the parameter hides the type of the same name, so Status here is the
    // host's plain number.
    return StatusText(Status);
}

}  // extern "C"
