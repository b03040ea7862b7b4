/*
 * Runs each operation that touches images, repeat objects or presets as a lambda inside Guarded,
 * which puts the engine's environment and workers in place, refuses an unusable engine and turns
 * the outcome into the host's number. The lambdas check the remaining arguments and hand over to
 * the processing functions. The repeat objects in the engine are the state these calls share: they
 * are picked by kind, saved, loaded and replayed. The plain settings at the end bypass Guarded and
 * work directly on the engine's fields, so they need no complete set of repeat objects.
 */
#include "interface/EngineCalls.h"

#include "analysis/ChannelPoints.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "analysis/ChannelPoints.h"
#include "common/Bands.h"
#include "platform/FloatEnvironment.h"
#include "process/ProcessUnit.h"
#include "repeat/BlockLayout.h"

namespace tintora::calls {

namespace {

// An engine whose repeat objects could not all be created refuses its work
// as short of memory.
Status Usable(const TEngine *engine) {
    if (engine == nullptr) return Status::BadArgument;
    // Passing this test is what lets the bodies dereference Object(kind) without a null check of
    // their own.
    return engine->Repeats.Complete() ? Status::Ok : Status::NoMemory;
}

// Every call runs its body through this wall: results must not depend on
// the precision or masks the host runs with, and nothing thrown inside
// crosses the boundary. A status call turns an allocation failure into
// status 2 (anything else into 1) and refuses an engine it cannot use; a
// count call gives 0 for both.
template <typename F>
auto Guarded(const TEngine *engine, F &&body) noexcept {
    using Result = std::invoke_result_t<F>;
    // Declared before the workers scope, this one is destroyed after it, so the workers are put
    // away while the environment still holds. Both are built outside the try blocks of a noexcept
    // function, so their constructors must not throw.
    const platform::FloatEnvironmentScope environment;
    // Bands go to the engine's own workers, no more of them kept than its
    // setting allows.
    const TBandWorkersScope workers(engine != nullptr ? &engine->Workers : nullptr,
                                    engine != nullptr ? engine->Threads : 1);
    // The lambda's declared return type picks the branch: Status gives the status mapping, int32_t
    // the count mapping. The test has to be constexpr, because the branches may return different
    // types and only the chosen one may settle the deduced type.
    if constexpr (std::is_same_v<Result, Status>) {
        try {
            const Status usable = Usable(engine);
            if (usable != Status::Ok) return ToInt(usable);
            return ToInt(body());
        } catch (const std::bad_alloc &) {
            return ToInt(Status::NoMemory);
        } catch (...) {
            return ToInt(Status::BadArgument);
        }
    } else {
        try {
            if (Usable(engine) != Status::Ok) return Result();
            return body();
        } catch (...) {
            return Result();
        }
    }
}

}  // namespace

int32_t DoImageOperation(TEngine *engine, uint32_t kind, void *params, const TProgress &progress) noexcept {
    // The body may use engine freely, since Guarded runs it only after Usable has refused a null
    // one.
    return Guarded(engine, [&]() -> Status {
        if (params == nullptr || kind > ioReferencePixel) return Status::BadArgument;
        switch (kind) {
            case ioColorCorrection:
                // The kind alone decides how params is read. Nothing here can verify the match, so
                // the host must pass the structure that belongs to the kind.
                return DoColorCorrection(*engine, *static_cast<const TCorrectionParams *>(params), progress);
            case ioLayerCorrection:
                return DoLayerCorrection(*engine, *static_cast<const TCorrectionParams *>(params), progress);
            case ioLayerColorize:
            case ioLayerFill:
            case ioLayerFillOutside:
                // Three kinds share one parameter structure; TransformKindOf carries the
                // difference between them.
                return DoLayerTransformation(*engine, *static_cast<const TLayerOperationParams *>(params),
                                             TransformKindOf(kind), progress);
            case ioLayerJpegFilter:
                return DoLayerJpegFilter(*engine, *static_cast<const TLayerOperationParams *>(params),
                                         progress);
            default:
                // An accepted kind without a case above ends here and has its params read as
                // TReferencePixelParams, so a kind added below ioReferencePixel needs its own
                // case.
                return DoReferencePixel(*static_cast<TReferencePixelParams *>(params));
        }
    });
}

int32_t DoRepeatedImageOperation(TEngine *engine, uint32_t kind, const TRepeatParams *params,
                                 const TProgress &progress) noexcept {
    return Guarded(engine, [&]() -> Status {
        // The bound must be tested before Object(kind) is asked for; repeat kinds have their own
        // limit, separate from that of DoImageOperation.
        if (kind >= kRepeatKinds || params == nullptr) return Status::BadArgument;
        return RunRepeatedOperation(kind, *engine->Repeats.Object(kind), *params, progress, engine->Threads);
    });
}

int32_t IsRepeatedOperationAvailable(const TEngine *engine, uint32_t kind) noexcept {
    return Guarded(engine, [&]() -> int32_t {
        if (kind >= kRepeatKinds) return 0;
        // A result of 0 can also mean a refused engine or an unknown kind; the host cannot tell
        // these apart.
        return engine->Repeats.Object(kind)->Available;
    });
}

int32_t ExtractImageColor(TEngine *engine, TAreaColorParams *params) noexcept {
    return Guarded(engine, [&]() -> Status {
        if (params == nullptr) return Status::BadArgument;
        // The work depends on params alone, yet a null engine is still refused.
        return ExtractAreaColor(*params);
    });
}

int32_t SaveLastProcessing(TEngine *engine, const char *fileName, uint32_t kind) noexcept {
    return Guarded(engine, [&]() -> Status {
        if (kind >= kRepeatKinds) return Status::BadArgument;
        return tintora::SaveLastProcessing(engine->Repeats, fileName, kind);
    });
}

int32_t LoadLastProcessing(TEngine *engine, const char *fileName, uint32_t *kind) noexcept {
    return Guarded(engine, [&]() -> Status {
        // The kind read from the header reaches the host as soon as it is
        // accepted, also when the body is refused afterwards.
        uint32_t unused = 0;
        // Both arms are lvalues of the same type, so the callee writes straight into the host's
        // variable and the value stays there even if something is thrown later.
        return tintora::LoadLastProcessing(engine->Repeats, fileName, kind != nullptr ? *kind : unused);
    });
}

int32_t SetPresetFile(TEngine *engine, const char *fileName) noexcept {
    return Guarded(engine, [&]() -> Status { return tintora::SetPresetFile(engine->Repeats, fileName); });
}

int32_t ApplyPresetCorrection(TEngine *engine, TGlobalHandle bitmap) noexcept {
    return Guarded(engine, [&]() -> Status { return tintora::ApplyPresetCorrection(*engine, bitmap); });
}

int32_t ExtractImageRegionsColor(TEngine *engine, TAreasColorParams *params) noexcept {
    return Guarded(engine, [&]() -> Status {
        if (params == nullptr) return Status::BadArgument;
        return ExtractAreasColor(*params);
    });
}

int32_t DoImageOperationPreview(TEngine *engine, uint32_t kind, const TPreviewParams *params) noexcept {
    return Guarded(engine, [&]() -> Status {
        if (params == nullptr) return Status::BadArgument;
        if (kind == ioColorCorrection) return PreviewColorCorrection(*engine, *params);
        if (kind == ioLayerCorrection) return PreviewLayerCorrection(*engine, *params);
        // Only the two corrections have a preview; other kinds are refused even where
        // DoImageOperation accepts them.
        return Status::BadArgument;
    });
}

// Meant to be called twice: a null buffer asks for the size, then a buffer of that size receives
// the kind followed by the object's block.
int32_t GetLastProcessing(TEngine *engine, uint32_t kind, void *buffer, int32_t size) noexcept {
    return Guarded(engine, [&]() -> int32_t {
        if (kind >= kRepeatKinds) return 0;
        TRepeatBase *obj = engine->Repeats.Object(kind);
        if (obj->Available == 0) return 0;
        if (buffer == nullptr) {
            // 0 when the block, with the kind in front, cannot be expressed.
            const int32_t bytes = obj->SaveToBlock(nullptr, 0);
            // The limit is lowered by the prefix instead of adding the prefix to bytes, since that
            // sum could overflow before it was compared.
            return bytes > 0 && bytes <= INT32_MAX - kKindPrefixBytes ? bytes + kKindPrefixBytes : 0;
        }
        // Also turns away negative sizes, and leaves at least one byte for the object's block.
        if (size <= kKindPrefixBytes) return 0;
        std::memcpy(buffer, &kind, kKindPrefixBytes);  // little-endian on every target
        const int32_t r =
            obj->SaveToBlock(static_cast<uint8_t *>(buffer) + kKindPrefixBytes, size - kKindPrefixBytes);
        // Counting the prefix keeps this result comparable with the size query. Zero or negative
        // results pass unchanged, and the kind is already in the buffer by then, so the host must
        // go by the result.
        return r > 0 ? r + kKindPrefixBytes : r;
    });
}

int32_t SetLastProcessing(TEngine *engine, uint32_t *kind, const void *data, int32_t size) noexcept {
    return Guarded(engine, [&]() -> int32_t {
        if (data == nullptr || size <= kKindPrefixBytes) return 0;
        uint32_t blockKind = 0;
        // Copied bytewise, as the host's block need not be aligned for a uint32_t.
        std::memcpy(&blockKind, data, kKindPrefixBytes);
        // Reported before the range check, so the host learns even a kind that is then refused.
        if (kind != nullptr) *kind = blockKind;
        if (blockKind >= kRepeatKinds) return 0;
        const int32_t r = engine->Repeats.Object(blockKind)->LoadFromBlock(
            static_cast<const uint8_t *>(data) + kKindPrefixBytes, size - kKindPrefixBytes);
        return r > 0 ? r + kKindPrefixBytes : r;
    });
}

void SetCurve(TEngine *engine, const TCurveSetting *setting) noexcept {
    // The setting is stored unchecked; a family outside 1..5 shows only later, when BuildToneCurve
    // leaves its table as it is.
    if (engine != nullptr && setting != nullptr) std::memcpy(&engine->Curve, setting, sizeof(TCurveSetting));
}

void GetCurve(const TEngine *engine, TCurveSetting *setting) noexcept {
    if (engine != nullptr && setting != nullptr) std::memcpy(setting, &engine->Curve, sizeof(TCurveSetting));
}

void SetDecryptionKey(TEngine *engine, void *key) noexcept {
    // Only the pointer is stored; nothing it may point to is read or copied here.
    if (engine != nullptr) engine->DecryptionKey = key;
}

int32_t SetWorkerThreads(TEngine *engine, int32_t threads) noexcept {
    if (engine == nullptr || threads < 1 || threads > kMaxWorkerThreads) return ToInt(Status::BadArgument);
    // Takes effect with the next guarded call, which reads Threads on entry. A refused count
    // leaves the former one in force.
    engine->Threads = threads;
    return ToInt(Status::Ok);
}

int32_t WorkerThreads(const TEngine *engine) noexcept {
    // 0 lies outside the range SetWorkerThreads accepts, so it marks a null engine unmistakably.
    return engine != nullptr ? engine->Threads : 0;
}

int32_t SetPointMeasurement(TEngine *engine, const TPointMeasurement *measurement) noexcept {
    if (engine == nullptr || measurement == nullptr) return ToInt(Status::BadArgument);
    TPointMeasurement m;
    // Checking a private copy ensures that the values stored are the ones checked, and a refused
    // measurement leaves the engine's own untouched.
    std::memcpy(&m, measurement, sizeof m);
    if (!ValidMeasurement(m)) return ToInt(Status::BadArgument);
    engine->Measurement = m;
    return ToInt(Status::Ok);
}

int32_t GetPointMeasurement(const TEngine *engine, TPointMeasurement *measurement) noexcept {
    if (engine == nullptr || measurement == nullptr) return ToInt(Status::BadArgument);
    // The host's structure is written only on this path; after BadArgument it holds what it held
    // before.
    std::memcpy(measurement, &engine->Measurement, sizeof *measurement);
    return ToInt(Status::Ok);
}

}  // namespace tintora::calls
