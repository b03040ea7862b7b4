// Where a long call reports how far it got: the classic callback, the
// callback that carries the host's own pointer, or nobody.
#pragma once

#include <cstdint>

#include "tintora.h"

namespace tintora {

class TProgress {
public:
    TProgress() = default;
    // Implicit: a classic callback (or nullptr) is a progress target as it is.
    TProgress(TProgressCallback classic) : classic_(classic) {}  // NOLINT(google-explicit-constructor)
    TProgress(TEngineProgressCallback callback, void *user) : callback_(callback), user_(user) {}

    // Reports the fraction done; false when the host asks to stop.
    bool Continue(double fraction) const {
        if (callback_ != nullptr) return callback_(user_, fraction) != 0;
        if (classic_ != nullptr) return classic_(fraction) != 0;
        return true;
    }

private:
    TProgressCallback classic_ = nullptr;
    TEngineProgressCallback callback_ = nullptr;
    void *user_ = nullptr;
};

// Reports `done` of `rows` rows, the one form every row loop reports in;
// false when the host asks to stop.
inline bool ReportRows(const TProgress &progress, int32_t done, int32_t rows) {
    return progress.Continue(static_cast<double>(done) / static_cast<double>(rows));
}

}  // namespace tintora
