// The fifteen classic exports: each one is its engine call on the built-in
// engine.
#include "interface/EngineCalls.h"
#include "interface/Library.h"
#include "tintora.h"

using namespace tintora;

extern "C" {

// Gives a C host plain functions over one shared engine. Each call first gets that engine through
// LoadedBuiltInEngine, which runs the start-up if no load has run it yet, then hands its arguments
// on unchanged and passes back any result as it stands. Because the engine is a single static
// object, what one export leaves in it is there for the next, whichever caller that is.
TTR_API int32_t TTR_CALL TTRDoImageOperation(uint32_t Kind, void *Params, TProgressCallback Progress) {
    return calls::DoImageOperation(&LoadedBuiltInEngine(), Kind, Params, Progress);
}

TTR_API int32_t TTR_CALL TTRDoRepeatedImageOperation(uint32_t Kind, const TRepeatParams *Params,
                                                     TProgressCallback Progress) {
    return calls::DoRepeatedImageOperation(&LoadedBuiltInEngine(), Kind, Params, Progress);
}

TTR_API int32_t TTR_CALL TTRIsRepeatedOperationAvailable(uint32_t Kind) {
    return calls::IsRepeatedOperationAvailable(&LoadedBuiltInEngine(), Kind);
}

TTR_API int32_t TTR_CALL TTRExtractImageColor(TAreaColorParams *Params) {
    return calls::ExtractImageColor(&LoadedBuiltInEngine(), Params);
}

TTR_API int32_t TTR_CALL TTRSaveLastProcessing(const char *FileName, uint32_t Kind) {
    return calls::SaveLastProcessing(&LoadedBuiltInEngine(), FileName, Kind);
}

TTR_API int32_t TTR_CALL TTRLoadLastProcessing(const char *FileName, uint32_t *Kind) {
    // Kind is a pointer here but a plain value when saving, so the two signatures are not
    // interchangeable for a host.
    return calls::LoadLastProcessing(&LoadedBuiltInEngine(), FileName, Kind);
}

TTR_API int32_t TTR_CALL TTRSetPresetFile(const char *FileName) {
    return calls::SetPresetFile(&LoadedBuiltInEngine(), FileName);
}

TTR_API int32_t TTR_CALL TTRApplyPresetCorrection(TGlobalHandle Bitmap) {
    return calls::ApplyPresetCorrection(&LoadedBuiltInEngine(), Bitmap);
}

TTR_API int32_t TTR_CALL TTRExtractImageRegionsColor(TAreasColorParams *Params) {
    return calls::ExtractImageRegionsColor(&LoadedBuiltInEngine(), Params);
}

TTR_API int32_t TTR_CALL TTRDoImageOperationPreview(uint32_t Kind, const TPreviewParams *Params) {
    return calls::DoImageOperationPreview(&LoadedBuiltInEngine(), Kind, Params);
}

TTR_API int32_t TTR_CALL TTRGetLastProcessing(uint32_t Kind, void *Buffer, int32_t Size) {
    // Size is signed and goes through as given, so a zero or negative value reaches the engine
    // call.
    return calls::GetLastProcessing(&LoadedBuiltInEngine(), Kind, Buffer, Size);
}

TTR_API int32_t TTR_CALL TTRSetLastProcessing(uint32_t *Kind, const void *Data, int32_t Size) {
    return calls::SetLastProcessing(&LoadedBuiltInEngine(), Kind, Data, Size);
}

TTR_API void TTR_CALL TTRSetCurve(const TCurveSetting *Setting) {
    // The start-up assigns kDefaultCurve, so it must come before this call; run later, it would
    // overwrite a curve already stored in the engine.
    calls::SetCurve(&LoadedBuiltInEngine(), Setting);
}

TTR_API void TTR_CALL TTRGetCurve(TCurveSetting *Setting) {
    calls::GetCurve(&LoadedBuiltInEngine(), Setting);
}

TTR_API void TTR_CALL SetDecryptionKey(void *Key) {
    // The same order matters for the key, which the start-up resets to null.
    calls::SetDecryptionKey(&LoadedBuiltInEngine(), Key);
}

}  // extern "C"
