/*
 * Chooses the x86 vector path at run time, hands out the kernels that go with it and lays out byte
 * tables for shuffle lookups. Detection runs once and its result is the ceiling for both the
 * environment's request and a forced path. The choice in force sits in one atomic, settled by the
 * first ActiveCpuPath call unless ForceCpuPath has already stored one.
 */
#include "apply/CpuPath.h"

#include "apply/VectorTables.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tintora {

namespace {

CpuPath DetectBestPath() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The AVX2 and AVX-512 tests include the operating system's saving of the
    // wide and mask registers (XGETBV), so a processor feature alone never
    // selects them.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return CpuPath::Avx512;
    if (__builtin_cpu_supports("avx2")) return CpuPath::Avx2;
    if (__builtin_cpu_supports("ssse3")) return CpuPath::Ssse3;
#endif
    return CpuPath::Baseline;
}

CpuPath Capped(CpuPath path) {
    const CpuPath best = BestCpuPath();
    // Relies on the enum's values rising with capability: Avx512 (3) asked for where the best is
    // Avx2 (2) gives Avx2.
    return static_cast<int>(path) < static_cast<int>(best) ? path : best;
}

// An unknown name keeps the best path.
CpuPath PathFromEnvironment() {
    const char *name = std::getenv("TINTORA_CPU");
    if (name != nullptr)
        for (CpuPath path : {CpuPath::Baseline, CpuPath::Ssse3, CpuPath::Avx2, CpuPath::Avx512})
            if (std::strcmp(name, CpuPathName(path)) == 0) return Capped(path);
    return BestCpuPath();
}

constexpr int kUnchosen = -1;
std::atomic<int> activePath{kUnchosen};

}  // namespace

CpuPath BestCpuPath() {
    static const CpuPath best = DetectBestPath();
    return best;
}

CpuPath ActiveCpuPath() {
    int path = activePath.load(std::memory_order_relaxed);
    if (path == kUnchosen) {
        int expected = kUnchosen;
        // Only the first store over kUnchosen succeeds, so racing threads agree and a path forced
        // since the load above is kept; the reload picks up whichever value won.
        activePath.compare_exchange_strong(expected, static_cast<int>(PathFromEnvironment()),
                                           std::memory_order_relaxed);
        path = activePath.load(std::memory_order_relaxed);
    }
    return static_cast<CpuPath>(path);
}

void ForceCpuPath(CpuPath path) {
    activePath.store(static_cast<int>(Capped(path)), std::memory_order_relaxed);
}

// Null for Baseline, and for every path on other processors, so callers must check.
const TVectorKernels *VectorKernelsFor(CpuPath path) {
#if defined(__x86_64__) || defined(__i386__)
    switch (path) {
        case CpuPath::Avx512: {
            // Its own table kernels and transformations; the screen and the
            // searches of the AVX2 path, which work in blocks of 32 pixels.
            static const TVectorKernels kernels = Avx512Kernels(kAvx2Kernels);
            return &kernels;
        }
        case CpuPath::Avx2:
            return &kAvx2Kernels;
        case CpuPath::Ssse3:
            return &kSsse3Kernels;
        default:
            break;
    }
#else
    (void)path;
#endif
    return nullptr;
}

void SplitTable(const uint8_t (&table)[256], TSubTables &split) {
    std::memcpy(split.Whole, table, sizeof split.Whole);
    // The high four bits of a byte pick the row, the low four the column: table[37] lands in
    // Sub[2][5] and Sub[2][21]. Each row is stored twice because AVX2 byte shuffles look up within
    // each 16-byte half separately.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) split.Sub[j][i] = split.Sub[j][i + 16] = table[16 * j + i];
}

const char *CpuPathName(CpuPath path) {
    switch (path) {
        case CpuPath::Ssse3:
            return "ssse3";
        case CpuPath::Avx2:
            return "avx2";
        case CpuPath::Avx512:
            return "avx512";
        default:
            return "baseline";
    }
}

}  // namespace tintora
