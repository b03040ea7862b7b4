// The vector instruction set the kernels use, chosen once per process from
// the processor's features. TINTORA_CPU=baseline|ssse3|avx2|avx512 in the
// environment asks for a lower path; no request goes beyond what the
// processor has. avx512 stands for AVX-512 with byte permutes (F, BW and
// VL and
// VBMI).
#pragma once

namespace tintora {

enum class CpuPath : int { Baseline = 0, Ssse3 = 1, Avx2 = 2, Avx512 = 3 };

// The best path this processor (and its operating system) supports.
CpuPath BestCpuPath();

// The path the kernels take: the best one, or the lower one asked for.
CpuPath ActiveCpuPath();

// Makes the kernels take path (capped at the best) from now on; for tests
// and benchmarks that run every path in one process.
void ForceCpuPath(CpuPath path);

// "baseline", "ssse3", "avx2" or "avx512".
const char *CpuPathName(CpuPath path);

}  // namespace tintora
