/*
 * Builds move-only region handles for tests, each owning what its handle refers to. Off Windows
 * the handle is the address of a callback record on the heap, and a rectangle is a predicate over
 * its four edges. On Windows it is a GDI region that the destructor deletes. A move clears the
 * source handle.
 */
#include "support/Regions.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tintora::test {

#if !defined(_WIN32)

// The region record stores the address of contains, and handle_ the address of region. On the heap
// both stay put when a Region is moved.
struct Region::State {
    TRegion region;
    std::function<bool(int32_t, int32_t)> contains;
};

namespace {
int32_t Contains(void *context, int32_t x, int32_t y) {
    return static_cast<std::function<bool(int32_t, int32_t)> *>(context)->operator()(x, y) ? 1 : 0;
}
}  // namespace

Region::~Region() = default;

Region::Region(Region &&other) noexcept : handle_(other.handle_), state_(std::move(other.state_)) {
    other.handle_ = nullptr;
}

Region &Region::operator=(Region &&other) noexcept {
    handle_ = other.handle_;
    state_ = std::move(other.state_);
    other.handle_ = nullptr;
    return *this;
}

Region Region::Predicate(std::function<bool(int32_t, int32_t)> contains) {
    Region r;
    r.state_ = std::make_unique<State>();
    r.state_->contains = std::move(contains);
    r.state_->region = TRegion{&Contains, &r.state_->contains};
    r.handle_ = &r.state_->region;
    return r;
}

Region Region::Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Predicate([=](int32_t x, int32_t y) { return x >= left && x < right && y >= top && y < bottom; });
}

#else

Region::~Region() {
    if (handle_ != nullptr) DeleteObject(static_cast<HRGN>(handle_));
}

Region::Region(Region &&other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

Region &Region::operator=(Region &&other) noexcept {
    if (this == &other) return *this;
    if (handle_ != nullptr) DeleteObject(static_cast<HRGN>(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
    return *this;
}

Region Region::Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Region r;
    // GDI swaps the corners of an inverted rectangle; here, as off Windows,
    // such a rectangle holds no pixel. Right and bottom are exclusive in GDI
    // as well.
    if (left >= right || top >= bottom) left = top = right = bottom = 0;
    // An empty rectangle still gets a GDI region object, which must be deleted like any other.
    r.handle_ = CreateRectRgn(left, top, right, bottom);
    return r;
}

#endif

}  // namespace tintora::test
