// The order-class scans of the area means for processors with AVX2: 32
// pixels per group. This unit alone is compiled for AVX2; it includes nothing
// that other units compile too.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>

#include "apply/VectorTables.h"

namespace tintora {
namespace {

struct Isa {
    using V = __m256i;
    static constexpr int kLanes = 2;
    [[gnu::always_inline]] static V Load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
    }
    template <class T>
    [[gnu::always_inline]] static V LoadAligned(const T *p) {
        return _mm256_load_si256(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static void StoreAligned(int32_t *p, V v) {
        _mm256_store_si256(reinterpret_cast<V *>(p), v);
    }
    [[gnu::always_inline]] static V Zero() { return _mm256_setzero_si256(); }
    [[gnu::always_inline]] static V Set1(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static V Set1x16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    [[gnu::always_inline]] static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    [[gnu::always_inline]] static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    [[gnu::always_inline]] static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static V CmpGt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    [[gnu::always_inline]] static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight16(V a) {
        return _mm256_srli_epi16(a, N);
    }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight32(V a) {
        return _mm256_srli_epi32(a, N);
    }
    [[gnu::always_inline]] static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static V MulAdd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    [[gnu::always_inline]] static int64_t ByteTotal(V counts) {
        const V sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        alignas(32) int64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<V *>(lanes), sums);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    // Byte shifts stay within 16-byte lanes: each lane's bytes are followed
    // by those of the next lane (of the register after x at p, read whole,
    // or zeros after the group's last).
    [[gnu::always_inline]] static void NextBytes(const uint8_t *p, V x, bool last, V &next1, V &next2) {
        const V above =
            last ? _mm256_permute2x128_si256(x, x, 0x81) : _mm256_permute2x128_si256(x, Load(p + 32), 0x21);
        next1 = _mm256_alignr_epi8(above, x, 1);
        next2 = _mm256_alignr_epi8(above, x, 2);
    }
    // Each lane is preceded by the lane below it (the top lane of below for
    // the low lane).
    template <int N>
    [[gnu::always_inline]] static V ShiftInBytes(V x, V below) {
        return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, below, 0x03), 16 - N);
    }
};

#include "analysis/ClassScanBody.h"

template <int Bpp>
int32_t ClassScan(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals) {
    return classIndex == 0 ? TClassScanKernel<Bpp>::Count(pixels, count, totals)
                           : TClassScanKernel<Bpp>::Sum(pixels, count, classIndex, totals);
}

}  // namespace

int32_t ClassScan3Avx2(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals) {
    return ClassScan<3>(pixels, count, classIndex, totals);
}

int32_t ClassScan4Avx2(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals) {
    return ClassScan<4>(pixels, count, classIndex, totals);
}

}  // namespace tintora

#endif
