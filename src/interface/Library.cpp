#include "interface/Library.h"

#include <atomic>
#include <mutex>

#include "layers/RatioTable.h"
#include "platform/FloatEnvironment.h"

namespace tintora {

namespace {

bool ratioTableBuilt = false;  // loads never overlap
// Set by every load; read without a lock by the exports' check.
std::atomic<bool> loaded{false};
std::once_flag lateLoad;

// Objects of the built-in engine's classes that need no allocation.
TRepeatBase &StandInFor(uint32_t kind) {
    static TRepeatColorCorrection color;
    static TRepeatLayerCorrection layer;
    static TRepeatLayerTransformation transformations[3];
    static TRepeatLayerJpegFilter jpeg;
    switch (kind) {
        case 0:
            return color;
        case 1:
            return layer;
        case 5:
            return jpeg;
        default:
            return transformations[kind - 2];
    }
}

}  // namespace

// Made on first use, so that it exists before the load that fills it and
// outlives the unload that empties it, whatever the order of the units.
TEngine &BuiltInEngine() {
    static TEngine builtIn;
    return builtIn;
}

// Start-up and shut-down run in the engine's floating-point environment, as
// every export does: the host may load the library with another rounding
// mode or precision in force, and the ratio table is built in extended
// precision and rounded to nearest.
void LibraryLoad() {
    const platform::FloatEnvironmentScope environment;
    // Every engine reads the table and none writes it after this.
    if (!ratioTableBuilt) BuildRatioTable();
    ratioTableBuilt = true;
    TEngine &builtIn = BuiltInEngine();
    builtIn.Curve = kDefaultCurve;
    builtIn.DecryptionKey = nullptr;
    // An object that cannot be had now is stood in for by an empty one of
    // its kind's class, kept beside the engine for the purpose.
    if (!builtIn.Repeats.Create())
        for (uint32_t kind = 0; kind < kRepeatKinds; ++kind)
            if (builtIn.Repeats.Object(kind) == nullptr) {
                TRepeatBase &standIn = StandInFor(kind);
                standIn.Clear();
                builtIn.Repeats.StandIn(kind, &standIn);
            }
    loaded.store(true, std::memory_order_release);
}

void EnsureLibraryLoaded() noexcept {
    if (loaded.load(std::memory_order_acquire)) return;
    try {
        std::call_once(lateLoad, [] {
            if (!loaded.load(std::memory_order_acquire)) LibraryLoad();
        });
    } catch (...) {
        // call_once fails only when the system cannot run it at all; the
        // engine then works as a failed load leaves it.
    }
}

void LibraryUnload() {
    const platform::FloatEnvironmentScope environment;
    BuiltInEngine().Repeats.Destroy();
}

}  // namespace tintora
