// Region handles for tests. RectRegion works on every platform (a TRegion
// callback off Windows, a GDI region on Windows); PredicateRegion, for any
// membership rule, exists off Windows only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tintora.h"

namespace tintora::test {

class Region {
public:
    Region() = default;
    ~Region();
    Region(Region &&other) noexcept;
    Region &operator=(Region &&other) noexcept;
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;

    TRegionHandle Handle() const { return handle_; }

    // Pixels (x, y) with left <= x < right and top <= y < bottom.
    static Region Rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
#if !defined(_WIN32)
    static Region Predicate(std::function<bool(int32_t, int32_t)> contains);
#endif

private:
    TRegionHandle handle_ = nullptr;
#if !defined(_WIN32)
    struct State;
    std::unique_ptr<State> state_;
#endif
};

}  // namespace tintora::test
