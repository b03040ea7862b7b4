// The table kernels and transformations for processors with AVX-512 byte
// permutes (F, BW, VL and VBMI). This unit alone is compiled for them; it
// includes nothing that other units compile too.
#if defined(__x86_64__) || defined(__i386__)

// GCC 12's AVX-512 intrinsics start some results from an undefined
// register, which its own flow analysis then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "apply/VectorTables.h"

namespace tintora {
namespace {

// Byte j of channel k of 64 24-bit pixels in three registers (byte
// 3j + k of the 192), by two permutes: from the first two registers,
// then from the third where 3j + k >= 128.
struct TChannelIndex {
    uint8_t FromFirstTwo[3][64];
    uint8_t FromThird[3][64];
    uint64_t ThirdMask[3];
};
constexpr TChannelIndex MakeChannelIndex() {
    TChannelIndex t{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
            const int at = 3 * j + k;
            t.FromFirstTwo[k][j] = static_cast<uint8_t>(at & 127);
            t.FromThird[k][j] = static_cast<uint8_t>(at & 63);
            if (at >= 128) t.ThirdMask[k] |= uint64_t{1} << j;
        }
    return t;
}
constexpr TChannelIndex kChannelIndex = MakeChannelIndex();

struct Isa {
    using V = __m512i;
    // A byte is looked up in a whole table: two permutes of 128 entries
    // each, the top bit choosing between them.
    static constexpr bool kWholeTables = true;
    static constexpr int kLanes = 4;
    // A block's last pixels are mapped as a part of a block, its loads and
    // stores kept within them by byte masks (which also keep them from
    // faulting beyond the buffer).
    static constexpr bool kPartBlocks = true;
    [[gnu::always_inline]] static V Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static void Store(uint8_t *p, V v) { _mm512_storeu_si512(p, v); }
    [[gnu::always_inline]] static __m128i Load16(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    // Lane l of a register lies at p + 48 * l in LoadLanes and StoreLanes.
    [[gnu::always_inline]] static __m128i Lane(V v, int l) {
        switch (l) {
            case 0:
                return _mm512_castsi512_si128(v);
            case 1:
                return _mm512_extracti32x4_epi32(v, 1);
            case 2:
                return _mm512_extracti32x4_epi32(v, 2);
            default:
                return _mm512_extracti32x4_epi32(v, 3);
        }
    }
    [[gnu::always_inline]] static V FromLanes(__m128i l0, __m128i l1, __m128i l2, __m128i l3) {
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(l0), l1, 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(l2), l3, 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // Stores past the caches, to an address aligned to the register (the
    // lanes: to 16 bytes).
    [[gnu::always_inline]] static void Stream(uint8_t *p, V v) {
        _mm512_stream_si512(reinterpret_cast<V *>(p), v);
    }
    [[gnu::always_inline]] static void StreamLanes(uint8_t *p, V v) {
        for (int l = 0; l < kLanes; ++l)
            _mm_stream_si128(reinterpret_cast<__m128i *>(p + 48 * l), Lane(v, l));
    }
    [[gnu::always_inline]] static void Fence() { _mm_sfence(); }
    [[gnu::always_inline]] static V LoadLanes(const uint8_t *p) {
        return FromLanes(Load16(p), Load16(p + 48), Load16(p + 96), Load16(p + 144));
    }
    [[gnu::always_inline]] static void StoreLanes(uint8_t *p, V v) {
        for (int l = 0; l < kLanes; ++l)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48 * l), Lane(v, l));
    }
    // Masks of the first n bytes of a register or a lane (n may be negative).
    [[gnu::always_inline]] static __mmask64 FirstBytes(int32_t n) {
        return n >= 64 ? ~__mmask64{0} : n <= 0 ? __mmask64{0} : (__mmask64{1} << n) - 1;
    }
    [[gnu::always_inline]] static __mmask16 FirstLaneBytes(int32_t n) {
        return static_cast<__mmask16>(n >= 16 ? 0xFFFF : n <= 0 ? 0 : (1u << n) - 1);
    }
    [[gnu::always_inline]] static V LoadPart(const uint8_t *p, int32_t n) {
        return _mm512_maskz_loadu_epi8(FirstBytes(n), p);
    }
    [[gnu::always_inline]] static void StorePart(uint8_t *p, V v, int32_t n) {
        _mm512_mask_storeu_epi8(p, FirstBytes(n), v);
    }
    [[gnu::always_inline]] static __m128i LoadLanePart(const uint8_t *p, int32_t n) {
        return _mm_maskz_loadu_epi8(FirstLaneBytes(n), p);
    }
    [[gnu::always_inline]] static V LoadLanesPart(const uint8_t *p, int32_t n) {
        return FromLanes(LoadLanePart(p, n), LoadLanePart(p + 48, n - 48), LoadLanePart(p + 96, n - 96),
                         LoadLanePart(p + 144, n - 144));
    }
    [[gnu::always_inline]] static void StoreLanesPart(uint8_t *p, V v, int32_t n) {
        for (int l = 0; l < kLanes; ++l)
            _mm_mask_storeu_epi8(p + 48 * l, FirstLaneBytes(n - 48 * l), Lane(v, l));
    }
    [[gnu::always_inline]] static V Pattern(const uint8_t *p) { return _mm512_broadcast_i32x4(Load16(p)); }
    [[gnu::always_inline]] static V PerLane(const uint8_t *p) { return Load(p); }
    // A sub-table row holds its 16 entries twice: one copy in every lane.
    [[gnu::always_inline]] static V Table(const uint8_t *p) { return Pattern(p); }
    [[gnu::always_inline]] static V LookupWhole(V x, const uint8_t *table) {
        const V low = _mm512_permutex2var_epi8(Load(table), x, Load(table + 64));
        const V high = _mm512_permutex2var_epi8(Load(table + 128), x, Load(table + 192));
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    }
    [[gnu::always_inline]] static V Set1(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static V Set1x16(int32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    [[gnu::always_inline]] static V Set1x32(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    [[gnu::always_inline]] static V Set1x64(uint64_t v) {
        return _mm512_set1_epi64(static_cast<long long>(v));
    }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm512_and_si512(a, b); }
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
    [[gnu::always_inline]] static V Shuffle(V table, V index) { return _mm512_shuffle_epi8(table, index); }
    [[gnu::always_inline]] static V Blend(V a, V b, V select) {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(select), a, b);
    }
    [[gnu::always_inline]] static V Add8(V a, V b) { return _mm512_add_epi8(a, b); }
    [[gnu::always_inline]] static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    [[gnu::always_inline]] static V MaxU8(V a, V b) { return _mm512_max_epu8(a, b); }
    [[gnu::always_inline]] static V CmpEq8(V a, V b) {
        return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b));
    }
    [[gnu::always_inline]] static V CmpGt16(V a, V b) {
        return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b));
    }
    [[gnu::always_inline]] static bool AnySet(V a) { return _mm512_movepi8_mask(a) != 0; }
    [[gnu::always_inline]] static V UnpackLo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackHi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackLo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackHi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackLo64(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
    [[gnu::always_inline]] static V UnpackHi64(V a, V b) { return _mm512_unpackhi_epi64(a, b); }
    [[gnu::always_inline]] static V MulLo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    [[gnu::always_inline]] static V MulHiU16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    [[gnu::always_inline]] static V AvgU16(V a, V b) { return _mm512_avg_epu16(a, b); }
    [[gnu::always_inline]] static V PackU16(V a, V b) { return _mm512_packus_epi16(a, b); }
    // The screen's members: its 24-bit first look takes pairs of its blocks
    // of 32 pixels; single blocks and 32-bit pixels are left to the AVX2
    // kernels.
    [[gnu::always_inline]] static V AddPairs8(V a) { return _mm512_maddubs_epi16(a, Set1(1)); }
    [[gnu::always_inline]] static V AddPairs16(V a) { return _mm512_madd_epi16(a, Set1x16(1)); }
    [[gnu::always_inline]] static V CmpEq32(V a, V b) {
        return _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(a, b), Set1(0xFF));
    }
    [[gnu::always_inline]] static V CmpGt32(V a, V b) {
        return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), Set1(0xFF));
    }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight16(V a) {
        return _mm512_srli_epi16(a, N);
    }
    [[gnu::always_inline]] static V Max16(V a, V b) { return _mm512_max_epi16(a, b); }
    [[gnu::always_inline]] static V Min16(V a, V b) { return _mm512_min_epi16(a, b); }
    [[gnu::always_inline]] static bool AnyGreater16(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b) != 0; }
    // Channel k of 64 24-bit pixels (see kChannelIndex).
    [[gnu::always_inline]] static V Channel3(const V (&x)[3], int k) {
        const V two = _mm512_permutex2var_epi8(x[0], Load(kChannelIndex.FromFirstTwo[k]), x[1]);
        return _mm512_mask_permutexvar_epi8(two, kChannelIndex.ThirdMask[k], Load(kChannelIndex.FromThird[k]),
                                            x[2]);
    }
    // Bytes 32 * half .. 32 * half + 31 in 16-bit lanes.
    [[gnu::always_inline]] static V Widen16(V a, int half) {
        return _mm512_cvtepu8_epi16(half == 0 ? _mm512_castsi512_si256(a) : _mm512_extracti64x4_epi64(a, 1));
    }
    // Bit j: lane j of a0 (a1 for j >= 32) is greater than (less than) b's.
    // The halves are joined in the mask registers: GCC 12 for i386 gives
    // wrong high bits for a 32-bit mask widened and shifted in 64 bits.
    [[gnu::always_inline]] static uint64_t GreaterMasks16(V a0, V a1, V b) {
        return _cvtmask64_u64(
            _mm512_kunpackd(_mm512_cmpgt_epi16_mask(a1, b), _mm512_cmpgt_epi16_mask(a0, b)));
    }
    [[gnu::always_inline]] static uint64_t LessMasks16(V a0, V a1, V b) {
        return _cvtmask64_u64(
            _mm512_kunpackd(_mm512_cmplt_epi16_mask(a1, b), _mm512_cmplt_epi16_mask(a0, b)));
    }
    [[gnu::always_inline]] static uint64_t EqualMask8(V a, V b) {
        return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(a, b));
    }
    // The 24-bit screen's last single block of a run.
    static int32_t NarrowScreen3(const uint8_t *p, int32_t blocks, int32_t brightLast, int32_t darkLast,
                                 int32_t exclusions, std::ptrdiff_t ahead) {
        return Screen3Avx2(p, blocks, brightLast, darkLast, exclusions, ahead);
    }
    [[gnu::always_inline]] static V ShiftRight16By(V a, int32_t n) {
        return _mm512_srl_epi16(a, _mm_cvtsi32_si128(n));
    }
};

#include "apply/TableKernelsBody.h"

}  // namespace

TVectorKernels Avx512Kernels(const TVectorKernels &base) {
    TVectorKernels kernels = kKernels;
    kernels.Screen[1] = base.Screen[1];
    for (int k = 0; k < 2; ++k) {
        kernels.CubeSearch[k] = base.CubeSearch[k];
        kernels.ClassScan[k] = base.ClassScan[k];
    }
    return kernels;
}

}  // namespace tintora

#endif
