#include "platform/FloatEnvironment.h"

namespace tintora::platform {

#if defined(__i386__) || defined(__x86_64__)

namespace {
// Precision control 64 bits, round to nearest, the six exceptions masked.
constexpr uint16_t kX87Control = 0x037F;
// Round to nearest, the six exceptions masked, no flush-to-zero or
// denormals-are-zero, no flags.
constexpr uint32_t kSseControl = 0x1F80;
}  // namespace

// Out of line on purpose: the engine's arithmetic lives in other functions,
// so no floating-point instruction can be moved across the switch.
FloatEnvironmentScope::FloatEnvironmentScope() noexcept {
    uint32_t sse = kSseControl;
    uint16_t x87 = kX87Control;
    __asm__ __volatile__("fnstenv %0\n\tfldcw %1" : "=m"(x87_) : "m"(x87) : "memory");
    __asm__ __volatile__("stmxcsr %0\n\tldmxcsr %1" : "=m"(mxcsr_) : "m"(sse) : "memory");
}

// fldenv brings back the caller's flags as they were, so an exception the
// engine raised under its masks never surfaces in the host afterwards.
FloatEnvironmentScope::~FloatEnvironmentScope() {
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
    __asm__ __volatile__("fldenv %0" : : "m"(x87_) : "memory");
}

#elif defined(__aarch64__)

// Round to nearest, no flush-to-zero or default NaN, every trap disabled.
FloatEnvironmentScope::FloatEnvironmentScope() noexcept {
    const uint64_t control = 0;
    __asm__ __volatile__("mrs %0, fpcr\n\tmrs %1, fpsr\n\tmsr fpcr, %2"
                         : "=&r"(fpcr_), "=&r"(fpsr_)
                         : "r"(control)
                         : "memory");
}

// The caller's flags come back as they were, as on x86.
FloatEnvironmentScope::~FloatEnvironmentScope() {
    __asm__ __volatile__("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(fpcr_), "r"(fpsr_) : "memory");
}

#else

FloatEnvironmentScope::FloatEnvironmentScope() noexcept = default;
FloatEnvironmentScope::~FloatEnvironmentScope() = default;

#endif

}  // namespace tintora::platform
