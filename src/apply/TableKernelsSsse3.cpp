// The table kernels for processors with SSSE3. This unit alone is compiled
// for SSSE3; it includes nothing that other units compile too.
#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

#include "apply/VectorTables.h"

namespace tintora {
namespace {

struct Isa {
    using V = __m128i;
    static constexpr bool kWholeTables = false;
    static constexpr bool kPartBlocks = false;
    static constexpr int kLanes = 1;
    [[gnu::always_inline]] static V Load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static void Store(uint8_t *p, V v) {
        _mm_storeu_si128(reinterpret_cast<V *>(p), v);
    }
    // Stores past the caches, to an address aligned to the register (the
    // lanes: to 16 bytes).
    [[gnu::always_inline]] static void Stream(uint8_t *p, V v) {
        _mm_stream_si128(reinterpret_cast<V *>(p), v);
    }
    [[gnu::always_inline]] static void StreamLanes(uint8_t *p, V v) { Stream(p, v); }
    [[gnu::always_inline]] static void Fence() { _mm_sfence(); }
    [[gnu::always_inline]] static V LoadLanes(const uint8_t *p) { return Load(p); }
    [[gnu::always_inline]] static void StoreLanes(uint8_t *p, V v) { Store(p, v); }
    [[gnu::always_inline]] static V Pattern(const uint8_t *p) { return Load(p); }
    [[gnu::always_inline]] static V Table(const uint8_t *p) {
        return _mm_load_si128(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static V Set1(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    [[gnu::always_inline]] static V Shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight16(V a) {
        return _mm_srli_epi16(a, N);
    }
    [[gnu::always_inline]] static V ShiftRight16By(V a, int32_t n) {
        return _mm_srl_epi16(a, _mm_cvtsi32_si128(n));
    }
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    [[gnu::always_inline]] static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    [[gnu::always_inline]] static V Set1x16(int32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
    [[gnu::always_inline]] static bool AnySet(V a) { return _mm_movemask_epi8(a) != 0; }
    [[gnu::always_inline]] static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    [[gnu::always_inline]] static V CmpEq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static V Set1x32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    [[gnu::always_inline]] static V Set1x64(uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
    [[gnu::always_inline]] static V PerLane(const uint8_t *p) { return Load(p); }
    [[gnu::always_inline]] static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    [[gnu::always_inline]] static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    // No byte blend before SSE4.1: the selector's top bit spread to a mask.
    [[gnu::always_inline]] static V Blend(V a, V b, V select) {
        const V mask = _mm_cmplt_epi8(select, _mm_setzero_si128());
        return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
    }
    [[gnu::always_inline]] static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    [[gnu::always_inline]] static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
    [[gnu::always_inline]] static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    [[gnu::always_inline]] static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    [[gnu::always_inline]] static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    [[gnu::always_inline]] static V AvgU16(V a, V b) { return _mm_avg_epu16(a, b); }
    [[gnu::always_inline]] static V PackU16(V a, V b) { return _mm_packus_epi16(a, b); }
    // Sums of neighbouring bytes in 16-bit lanes, of neighbouring 16-bit lanes in 32-bit ones.
    [[gnu::always_inline]] static V AddPairs8(V a) { return _mm_maddubs_epi16(a, Set1(1)); }
    [[gnu::always_inline]] static V AddPairs16(V a) { return _mm_madd_epi16(a, _mm_set1_epi16(1)); }
    [[gnu::always_inline]] static V CmpGt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
};

#include "apply/TableKernelsBody.h"

// Without a byte blend the shuffle lookups of tables lose to the portable
// table kernel, so tables are mapped by the portable loops on this path;
// the transformations and the screen keep their kernels here.
constexpr TVectorKernels WithoutTableKernels(TVectorKernels kernels) {
    kernels.Map3 = kernels.Map4 = kernels.MapGamma3 = kernels.MapGamma4 = nullptr;
    kernels.MapShortGamma3 = kernels.MapShortGamma4 = kernels.MapSplitGamma3 = kernels.MapSplitGamma4 =
        nullptr;
    return kernels;
}

}  // namespace

const TVectorKernels kSsse3Kernels = WithoutTableKernels(kKernels);

}  // namespace tintora

#endif
