// The table kernels for processors with AVX2. This unit alone is compiled
// for AVX2; it includes nothing that other units compile too.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "apply/VectorTables.h"

namespace tintora {
namespace {

// Wraps AVX2 intrinsics as small static operations on one 32-byte register, the vocabulary for
// kernels written once and bound to an instruction set by the Isa in scope. The shared kernel body
// is included after the struct and inside the unnamed namespace, so what it defines there stays
// private to this unit. Its kernel table is copied, four entries are replaced by functions
// compiled elsewhere, and the result is published as kAvx2Kernels. Many operations act on the two
// 16-byte lanes separately, so callers must load data in a matching layout.
struct Isa {
    using V = __m256i;
    static constexpr bool kWholeTables = false;
    static constexpr bool kPartBlocks = false;
    static constexpr int kLanes = 2;
    [[gnu::always_inline]] static V Load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static void Store(uint8_t *p, V v) {
        _mm256_storeu_si256(reinterpret_cast<V *>(p), v);
    }
    // Stores past the caches, to an address aligned to the register (the
    // lanes: to 16 bytes).
    [[gnu::always_inline]] static void Stream(uint8_t *p, V v) {
        // The address must be a multiple of 32, as a misaligned one faults.
        _mm256_stream_si256(reinterpret_cast<V *>(p), v);
    }
    [[gnu::always_inline]] static void StreamLanes(uint8_t *p, V v) {
        // With p a multiple of 16, p + 48 is one too, but both can't be multiples of 32, hence two
        // 16-byte stores.
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
        _mm_stream_si128(reinterpret_cast<__m128i *>(p + 48), _mm256_extracti128_si256(v, 1));
    }
    // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
    // telling another thread that the rows are done.
    [[gnu::always_inline]] static void Fence() { _mm_sfence(); }
    // The lanes come from 48 bytes apart, which is 16 pixels of 3 bytes. Loads at p, p + 16 and p
    // + 32 thus cover 96 bytes, with both lanes at the same phase of the B G R sequence.
    [[gnu::always_inline]] static V LoadLanes(const uint8_t *p) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    [[gnu::always_inline]] static void StoreLanes(uint8_t *p, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48), _mm256_extracti128_si256(v, 1));
    }
    // Repeats 16 bytes in both lanes, since Shuffle can't reach across them.
    [[gnu::always_inline]] static V Pattern(const uint8_t *p) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    [[gnu::always_inline]] static V Table(const uint8_t *p) {
        return _mm256_load_si256(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static V Set1(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    // An index byte with its top bit set gives 0; otherwise its low four bits choose within the
    // lane, so 0x13 picks entry 3 and 0x83 gives 0.
    [[gnu::always_inline]] static V Shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight16(V a) {
        // Bits cross from the high byte into the low one: 0xAB12 shifted by 4 is 0x0AB1, so
        // nibbles need a mask with 0x0F afterwards.
        return _mm256_srli_epi16(a, N);
    }
    [[gnu::always_inline]] static V ShiftRight16By(V a, int32_t n) {
        return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n));
    }
    // The first operand is the one complemented: ~a & b.
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    // The comparison is signed, so 0x8000 and above count as negative.
    [[gnu::always_inline]] static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    [[gnu::always_inline]] static V Set1x16(int32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    // Tests only the top bit of each byte, which suits comparison masks but misses a byte such as
    // 0x01.
    [[gnu::always_inline]] static bool AnySet(V a) { return _mm256_movemask_epi8(a) != 0; }
    [[gnu::always_inline]] static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    [[gnu::always_inline]] static V CmpEq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static V Set1x32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    [[gnu::always_inline]] static V Set1x64(uint64_t v) {
        return _mm256_set1_epi64x(static_cast<long long>(v));
    }
    [[gnu::always_inline]] static V PerLane(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    [[gnu::always_inline]] static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    [[gnu::always_inline]] static V Blend(V a, V b, V select) { return _mm256_blendv_epi8(a, b, select); }
    [[gnu::always_inline]] static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    [[gnu::always_inline]] static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    [[gnu::always_inline]] static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    [[gnu::always_inline]] static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    [[gnu::always_inline]] static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    [[gnu::always_inline]] static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    // Computes (a + b + 1) / 2 without overflow; with b zero it halves and rounds half up, 5
    // becoming 3.
    [[gnu::always_inline]] static V AvgU16(V a, V b) { return _mm256_avg_epu16(a, b); }
    // Reads its input as signed: 256 to 32767 saturate to 255, and 0x8000 upwards becomes 0. It
    // packs per lane, which matches the order UnpackLo8 and UnpackHi8 leave.
    [[gnu::always_inline]] static V PackU16(V a, V b) { return _mm256_packus_epi16(a, b); }
    // Sums of neighbouring bytes in 16-bit lanes, of neighbouring 16-bit lanes in 32-bit ones.
    [[gnu::always_inline]] static V AddPairs8(V a) { return _mm256_maddubs_epi16(a, Set1(1)); }
    [[gnu::always_inline]] static V AddPairs16(V a) { return _mm256_madd_epi16(a, _mm256_set1_epi16(1)); }
    [[gnu::always_inline]] static V CmpGt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
};

#include "apply/TableKernelsBody.h"

// The kernels compiled in units of their own.
constexpr TVectorKernels WithOwnUnits(TVectorKernels kernels) {
    kernels.CubeSearch[0] = &CubeSearch3Avx2;
    kernels.CubeSearch[1] = &CubeSearch4Avx2;
    kernels.ClassScan[0] = &ClassScan3Avx2;
    kernels.ClassScan[1] = &ClassScan4Avx2;
    return kernels;
}

}  // namespace

const TVectorKernels kAvx2Kernels = WithOwnUnits(kKernels);

// Gives the template from the unnamed namespace a name other units can link to.
int32_t Screen3Avx2(const uint8_t *pixels, int32_t blocks, int32_t brightLast, int32_t darkLast,
                    int32_t exclusions, std::ptrdiff_t ahead) {
    return ScreenBlocks<3>(pixels, blocks, brightLast, darkLast, exclusions, ahead);
}

}  // namespace tintora

#endif
