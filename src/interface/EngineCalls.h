// The fifteen operations as they act on one engine: argument checks,
// dispatch on the operation kind and the walls that keep anything thrown
// inside from crossing the boundary. The classic exports call them with the
// built-in engine, the engine exports with the host's; a null engine is
// refused like a bad argument.
#pragma once

#include <cstdint>

#include "common/Progress.h"
#include "process/Engine.h"
#include "tintora.h"

namespace tintora::calls {

int32_t DoImageOperation(TEngine *engine, uint32_t kind, void *params, const TProgress &progress) noexcept;
int32_t DoRepeatedImageOperation(TEngine *engine, uint32_t kind, const TRepeatParams *params,
                                 const TProgress &progress) noexcept;
int32_t IsRepeatedOperationAvailable(const TEngine *engine, uint32_t kind) noexcept;
int32_t ExtractImageColor(TEngine *engine, TAreaColorParams *params) noexcept;
int32_t SaveLastProcessing(TEngine *engine, const char *fileName, uint32_t kind) noexcept;
int32_t LoadLastProcessing(TEngine *engine, const char *fileName, uint32_t *kind) noexcept;
int32_t SetPresetFile(TEngine *engine, const char *fileName) noexcept;
int32_t ApplyPresetCorrection(TEngine *engine, TGlobalHandle bitmap) noexcept;
int32_t ExtractImageRegionsColor(TEngine *engine, TAreasColorParams *params) noexcept;
int32_t DoImageOperationPreview(TEngine *engine, uint32_t kind, const TPreviewParams *params) noexcept;
int32_t GetLastProcessing(TEngine *engine, uint32_t kind, void *buffer, int32_t size) noexcept;
int32_t SetLastProcessing(TEngine *engine, uint32_t *kind, const void *data, int32_t size) noexcept;
void SetCurve(TEngine *engine, const TCurveSetting *setting) noexcept;
void GetCurve(const TEngine *engine, TCurveSetting *setting) noexcept;
void SetDecryptionKey(TEngine *engine, void *key) noexcept;
int32_t SetWorkerThreads(TEngine *engine, int32_t threads) noexcept;
int32_t WorkerThreads(const TEngine *engine) noexcept;
int32_t SetPointMeasurement(TEngine *engine, const TPointMeasurement *measurement) noexcept;
int32_t GetPointMeasurement(const TEngine *engine, TPointMeasurement *measurement) noexcept;

}  // namespace tintora::calls
