// The fifteen exports: argument checks, dispatch on the operation kind and
// the walls that keep anything thrown inside from crossing the boundary.
#include <cstring>
#include <new>
#include <type_traits>

#include "common/RecordLayout.h"
#include "curves/TTRCurves.h"
#include "interface/Library.h"
#include "platform/FloatEnvironment.h"
#include "process/ProcessUnit.h"
#include "repeat/BlockLayout.h"
#include "repeat/RepeatUnit.h"
#include "tintora.h"

using namespace tintora;

namespace {

// Every export runs its body through this wall: results must not depend on
// the precision or masks the host runs with, and nothing thrown inside
// crosses the boundary. A status export turns an allocation failure into
// status 2 (anything else into 1); a count export gives 0.
template <typename F>
auto Guarded(F &&body) noexcept {
    using Result = std::invoke_result_t<F>;
    const platform::FloatEnvironmentScope environment;
    if constexpr (std::is_same_v<Result, Status>) {
        try {
            return ToInt(body());
        } catch (const std::bad_alloc &) {
            return ToInt(Status::NoMemory);
        } catch (...) {
            return ToInt(Status::BadArgument);
        }
    } else {
        try {
            return body();
        } catch (...) {
            return Result();
        }
    }
}

}  // namespace

extern "C" {

TTR_API int32_t TTR_CALL TTRDoImageOperation(uint32_t Kind, void *Params, TProgressCallback Progress) {
    return Guarded([&]() -> Status {
        if (Params == nullptr || Kind > ioReferencePixel) return Status::BadArgument;
        switch (Kind) {
            case ioColorCorrection:
                return DoColorCorrection(*static_cast<const TCorrectionParams *>(Params), Progress);
            case ioLayerCorrection:
                return DoLayerCorrection(*static_cast<const TCorrectionParams *>(Params), Progress);
            case ioLayerColorize:
            case ioLayerFill:
            case ioLayerFillOutside:
                return DoLayerTransformation(*static_cast<const TLayerOperationParams *>(Params),
                                             TransformKindOf(Kind), Progress);
            case ioLayerJpegFilter:
                return DoLayerJpegFilter(*static_cast<const TLayerOperationParams *>(Params), Progress);
            default:
                return DoReferencePixel(*static_cast<TReferencePixelParams *>(Params));
        }
    });
}

TTR_API int32_t TTR_CALL TTRDoRepeatedImageOperation(uint32_t Kind, const TRepeatParams *Params,
                                                     TProgressCallback Progress) {
    return Guarded([&]() -> Status {
        if (Kind >= kRepeatKinds || Params == nullptr) return Status::BadArgument;
        return RunRepeatedOperation(Kind, *RepeatObject(Kind), *Params, Progress);
    });
}

TTR_API int32_t TTR_CALL TTRIsRepeatedOperationAvailable(uint32_t Kind) {
    return Guarded([&]() -> int32_t {
        if (Kind >= kRepeatKinds) return 0;
        return RepeatObject(Kind)->Available;
    });
}

TTR_API int32_t TTR_CALL TTRExtractImageColor(TAreaColorParams *Params) {
    return Guarded([&]() -> Status {
        if (Params == nullptr) return Status::BadArgument;
        return ExtractAreaColor(*Params);
    });
}

TTR_API int32_t TTR_CALL TTRSaveLastProcessing(const char *FileName, uint32_t Kind) {
    return Guarded([&]() -> Status {
        if (Kind >= kRepeatKinds) return Status::BadArgument;
        return SaveLastProcessing(FileName, Kind);
    });
}

TTR_API int32_t TTR_CALL TTRLoadLastProcessing(const char *FileName, uint32_t *Kind) {
    return Guarded([&]() -> Status {
        // The kind read from the header reaches the host as soon as it is
        // accepted, also when the body is refused afterwards.
        uint32_t unused = 0;
        const Status s = LoadLastProcessing(FileName, Kind != nullptr ? *Kind : unused);
        return s;
    });
}

TTR_API int32_t TTR_CALL TTRSetPresetFile(const char *FileName) {
    return Guarded([&]() -> Status { return SetPresetFile(FileName); });
}

TTR_API int32_t TTR_CALL TTRApplyPresetCorrection(TGlobalHandle Bitmap) {
    return Guarded([&]() -> Status { return ApplyPresetCorrection(Bitmap); });
}

TTR_API int32_t TTR_CALL TTRExtractImageRegionsColor(TAreasColorParams *Params) {
    return Guarded([&]() -> Status {
        if (Params == nullptr) return Status::BadArgument;
        return ExtractAreasColor(*Params);
    });
}

TTR_API int32_t TTR_CALL TTRDoImageOperationPreview(uint32_t Kind, const TPreviewParams *Params) {
    return Guarded([&]() -> Status {
        if (Params == nullptr) return Status::BadArgument;
        if (Kind == ioColorCorrection) return PreviewColorCorrection(*Params);
        if (Kind == ioLayerCorrection) return PreviewLayerCorrection(*Params);
        return Status::BadArgument;
    });
}

TTR_API int32_t TTR_CALL TTRGetLastProcessing(uint32_t Kind, void *Buffer, int32_t Size) {
    return Guarded([&]() -> int32_t {
        if (Kind >= kRepeatKinds) return 0;
        TRepeatBase *obj = RepeatObject(Kind);
        if (obj->Available == 0) return 0;
        if (Buffer == nullptr) {
            // 0 when the block, with the kind in front, cannot be expressed.
            const int32_t bytes = obj->SaveToBlock(nullptr, 0);
            return bytes > 0 && bytes <= INT32_MAX - kKindPrefixBytes ? bytes + kKindPrefixBytes : 0;
        }
        if (Size <= kKindPrefixBytes) return 0;
        std::memcpy(Buffer, &Kind, kKindPrefixBytes);  // little-endian on every target
        const int32_t r =
            obj->SaveToBlock(static_cast<uint8_t *>(Buffer) + kKindPrefixBytes, Size - kKindPrefixBytes);
        return r > 0 ? r + kKindPrefixBytes : r;
    });
}

TTR_API int32_t TTR_CALL TTRSetLastProcessing(uint32_t *Kind, const void *Data, int32_t Size) {
    return Guarded([&]() -> int32_t {
        if (Data == nullptr || Size <= kKindPrefixBytes) return 0;
        uint32_t kind = 0;
        std::memcpy(&kind, Data, kKindPrefixBytes);
        if (Kind != nullptr) *Kind = kind;
        if (kind >= kRepeatKinds) return 0;
        const int32_t r = RepeatObject(kind)->LoadFromBlock(
            static_cast<const uint8_t *>(Data) + kKindPrefixBytes, Size - kKindPrefixBytes);
        return r > 0 ? r + kKindPrefixBytes : r;
    });
}

TTR_API void TTR_CALL TTRSetCurve(const TCurveSetting *Setting) {
    Guarded([&] {
        if (Setting != nullptr) std::memcpy(&CurveSetting, Setting, sizeof(TCurveSetting));
    });
}

TTR_API void TTR_CALL TTRGetCurve(TCurveSetting *Setting) {
    Guarded([&] {
        if (Setting != nullptr) std::memcpy(Setting, &CurveSetting, sizeof(TCurveSetting));
    });
}

TTR_API void TTR_CALL SetDecryptionKey(void *Key) {
    Guarded([&] { DecryptionKey = Key; });
}

}  // extern "C"
