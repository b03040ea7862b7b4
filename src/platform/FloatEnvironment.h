// The floating-point environment the engine computes in, whatever the host
// left in the unit: x87 at 64-bit precision (long double is the 80-bit
// extended type), rounding to nearest, every exception masked, and the same
// for SSE without flush-to-zero. 32-bit Windows starts threads at 53-bit
// precision, and some hosts unmask exceptions or flush denormals; either
// would change results or fault inside the engine. On aarch64 the control
// register is set alike (round to nearest, no flush-to-zero, no traps);
// targets without such state (WebAssembly) need nothing.
#pragma once

#include <cstdint>

namespace tintora::platform {

// Sets the engine's environment for its lifetime and gives the caller's
// environment (control words and exception flags) back at the end.
class FloatEnvironmentScope {
public:
    FloatEnvironmentScope() noexcept;
    ~FloatEnvironmentScope();
    FloatEnvironmentScope(const FloatEnvironmentScope &) = delete;
    FloatEnvironmentScope &operator=(const FloatEnvironmentScope &) = delete;

private:
#if defined(__i386__) || defined(__x86_64__)
    // The x87 environment as fnstenv stores it (28 bytes in 32-bit and
    // 64-bit mode), and the SSE control and status register.
    alignas(4) uint8_t x87_[28] = {};
    uint32_t mxcsr_ = 0;
#elif defined(__aarch64__)
    // The floating-point control and status registers.
    uint64_t fpcr_ = 0;
    uint64_t fpsr_ = 0;
#endif
};

}  // namespace tintora::platform
