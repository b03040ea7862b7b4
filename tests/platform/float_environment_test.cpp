// The engine's floating-point environment against what a caller may leave in
// the unit: precision, rounding, unmasked exceptions, flush-to-zero.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/FloatEnvironment.h"

#if defined(__i386__) || defined(__x86_64__)

namespace tintora::platform {
namespace {

// The x87 unit keeps its controls and its flags in two words, while SSE keeps both in one, so
// comparing Sse covers the flags as well.
struct X87Sse {
    uint16_t Control;
    uint16_t Status;
    uint32_t Sse;
};

// The no-wait forms fnstcw and fnstsw do not check for a pending exception first, so reading
// cannot trap under a caller's unmasked settings.
X87Sse Read() {
    X87Sse e{};
    __asm__ __volatile__("fnstcw %0" : "=m"(e.Control));
    __asm__ __volatile__("fnstsw %0" : "=m"(e.Status));
    __asm__ __volatile__("stmxcsr %0" : "=m"(e.Sse));
    return e;
}

// Old x87 flags are cleared before the control word is loaded: a flag still set would become a
// pending exception once its mask bit is cleared, and the next waiting instruction would trap.
// ldmxcsr replaces the SSE controls and flags together.
void Write(uint16_t control, uint32_t sse) {
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(sse) : "memory");
}

// Divides in the x87 unit and in SSE, raising the precision flag and, with a
// zero divisor, the zero-divide flag.
__attribute__((noinline)) void Divide(volatile long double &x, volatile double &d, int divisor) {
    // The function is kept out of line and the results are volatile, so both divisions run here,
    // under the environment of the moment, and are not folded to constants.
    x = 1.0L / static_cast<long double>(divisor);
    d = 1.0 / static_cast<double>(divisor);
}

TEST(FloatEnvironmentScope, SetsTheEngineEnvironmentAndGivesTheCallersBack) {
    struct Case {
        const char *Name;
        uint16_t Control;
        uint32_t Sse;
    };
    const Case cases[] = {
        {"extended precision, all masked", 0x037F, 0x1F80},
        {"53-bit precision", 0x027F, 0x1F80},
        {"24-bit precision, rounding up", 0x087F, 0x5F80},
        {"zero-divide and invalid unmasked", 0x1372, 0x1D00},
        {"flush to zero, denormals are zero, toward zero", 0x0F7F, 0xFFC0},
    };
    const X87Sse original = Read();
    for (const Case &c : cases) {
        Write(c.Control, c.Sse);
        const X87Sse caller = Read();
        X87Sse inside{};
        long double third = 0.0L;
        {
            const FloatEnvironmentScope scope;
            inside = Read();
            volatile long double x = 0.0L;
            volatile double d = 0.0;
            Divide(x, d, 3);
            third = x;
            // Masked inside the scope, so no trap even for an unmasking caller.
            Divide(x, d, 0);
        }
        const X87Sse after = Read();
        // The test's own environment returns before the checks, which would otherwise run with,
        // say, zero-divide unmasked.
        Write(original.Control, original.Sse);

        // Bits 0-5 are the exception masks, 8-9 the precision and 10-11 the rounding. For the
        // caller's 0x087F these bits read 0x083F, and the scope must make them 0x033F.
        EXPECT_EQ(inside.Control & 0x0F3F, 0x033F) << c.Name << ": 64-bit precision, nearest, all masked";
        EXPECT_EQ(inside.Sse, 0x1F80u) << c.Name;
        // A quotient rounded to 24 or 53 bits survives the trip through double unchanged, so a
        // difference shows that more bits were kept.
        EXPECT_NE(third, static_cast<long double>(static_cast<double>(third)))
            << c.Name << ": one third carries more than a double's digits";
        EXPECT_EQ(after.Control, caller.Control) << c.Name;
        EXPECT_EQ(after.Sse, caller.Sse) << c.Name << ": controls and flags as before";
        EXPECT_EQ(after.Status & 0x3F, caller.Status & 0x3F) << c.Name << ": no flag left behind";
    }
}

}  // namespace
}  // namespace tintora::platform

#elif defined(__aarch64__)

namespace tintora::platform {
namespace {

uint64_t ReadControl() {
    uint64_t v = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
}

uint64_t ReadStatus() {
    uint64_t v = 0;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(v));
    return v;
}

void WriteControlAndStatus(uint64_t control, uint64_t status) {
    __asm__ __volatile__("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(control), "r"(status) : "memory");
}

__attribute__((noinline)) void Divide(volatile double &d, int divisor) {
    d = 1.0 / static_cast<double>(divisor);
}

TEST(FloatEnvironmentScope, SetsTheEngineEnvironmentAndGivesTheCallersBack) {
    struct Case {
        const char *Name;
        uint64_t Control;
    };
    // Rounding in bits 22-23, flush-to-zero 24, default NaN 25.
    const Case cases[] = {
        {"nearest", 0},
        {"toward zero", uint64_t{3} << 22},
        {"flush to zero, default NaN, toward plus infinity",
         (uint64_t{1} << 24) | (uint64_t{1} << 25) | (uint64_t{1} << 22)},
    };
    const uint64_t original = ReadControl();
    for (const Case &c : cases) {
        WriteControlAndStatus(c.Control, 0);
        uint64_t inside = ~uint64_t{0};
        volatile double third = 0.0;
        {
            const FloatEnvironmentScope scope;
            inside = ReadControl();
            Divide(third, 3);
        }
        const uint64_t after = ReadControl();
        const uint64_t status = ReadStatus();
        WriteControlAndStatus(original, 0);
        // The mask takes in the mode bits 22-26 and the trap enables 8-12 and 15.
        EXPECT_EQ(inside & 0x07C09F00u, 0u) << c.Name << ": nearest, no flush, no traps";
        // The double nearest to one third lies below it, so rounding toward zero gives the same
        // value; the case toward plus infinity is the one that would differ, in the last place.
        EXPECT_EQ(third, 1.0 / 3.0) << c.Name << ": rounded to nearest";
        EXPECT_EQ(after, c.Control) << c.Name;
        // 0x9F picks the cumulative exception flags, bits 0-4 and 7. One third is inexact and
        // would leave bit 4 set.
        EXPECT_EQ(status & 0x9Fu, 0u) << c.Name << ": no flag left behind";
    }
}

}  // namespace
}  // namespace tintora::platform

#endif
