// The order-class scans of the area means for processors with AVX2: 32
// pixels per step, counted or summed in byte and 16-bit lanes. This unit
// alone is compiled for AVX2; it includes nothing that other units compile
// too.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

#include "apply/VectorTables.h"

namespace tintora {
namespace {

// A group is 32 pixels, in three or four registers of bytes in place. A
// byte counter takes at most 4 a group, a 16-bit sum at most 255 (24-bit
// pixels) or 4 x 255 (32-bit ones), and the sums are added up as signed
// 16-bit values: both are added up before they could overflow.
constexpr int32_t kGroup = 32;
constexpr int32_t kChunkGroups[2] = {63, 32};

[[gnu::always_inline]] inline __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// 0xFF at the first byte of each pixel of register r.
template <int Bpp>
__m256i PixelStarts(int r) {
    if constexpr (Bpp == 4) return _mm256_set1_epi32(0xFF);
    alignas(32) uint8_t bytes[32];
    for (int j = 0; j < 32; ++j) bytes[j] = (32 * r + j) % 3 == 0 ? 0xFF : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes));
}

// x moved up by N bytes across the whole register, the top bytes of below
// (the register before) coming in.
template <int N>
[[gnu::always_inline]] inline __m256i ShiftInBytes(__m256i x, __m256i below) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, below, 0x03), 16 - N);
}

// 0xFF where the bytes of the pixel starting there (for 32-bit pixels: at
// the first byte of each pixel) break the ordering of class k + 1. The bytes
// after each byte are moved down from the register and the next; in the last
// register of a 24-bit group the last pixel starts at byte 29, so nothing past
// the group is read.
template <int Bpp>
[[gnu::always_inline]] inline void FailMasks(const uint8_t *p, int r, __m256i (&fails)[5]) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i x = Load(p + 32 * r);
    const __m256i b0 = _mm256_xor_si256(x, flip);
    __m256i b1, b2;
    if constexpr (Bpp == 3) {
        // Each lane's bytes followed by those of the next lane (of the next
        // register, of nothing after the last).
        const __m256i above = r < 2 ? _mm256_permute2x128_si256(x, Load(p + 32 * r + 32), 0x21)
                                    : _mm256_permute2x128_si256(x, x, 0x81);
        b1 = _mm256_xor_si256(_mm256_alignr_epi8(above, x, 1), flip);
        b2 = _mm256_xor_si256(_mm256_alignr_epi8(above, x, 2), flip);
    } else {
        b1 = _mm256_xor_si256(_mm256_srli_epi32(x, 8), flip);
        b2 = _mm256_xor_si256(_mm256_srli_epi32(x, 16), flip);
    }
    // gtXY: byte X above byte Y.
    const __m256i gt01 = _mm256_cmpgt_epi8(b0, b1), gt10 = _mm256_cmpgt_epi8(b1, b0);
    const __m256i gt12 = _mm256_cmpgt_epi8(b1, b2), gt21 = _mm256_cmpgt_epi8(b2, b1);
    const __m256i gt02 = _mm256_cmpgt_epi8(b0, b2), gt20 = _mm256_cmpgt_epi8(b2, b0);
    fails[0] = _mm256_or_si256(gt10, gt21);  // b0 >= b1 >= b2
    fails[1] = _mm256_or_si256(gt20, gt12);  // b0 >= b2 >= b1
    fails[2] = _mm256_or_si256(gt01, gt20);  // b1 >= b0 >= b2
    fails[3] = _mm256_or_si256(gt21, gt02);  // b1 >= b2 >= b0
    fails[4] = _mm256_or_si256(gt02, gt10);  // b2 >= b0 >= b1
}

// The sum of the 32 byte counters.
int64_t ByteTotal(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

template <int Bpp>
int32_t CountClasses(const uint8_t *p, int32_t count, int64_t *classes) {
    __m256i starts[Bpp];
    for (int r = 0; r < Bpp; ++r) starts[r] = PixelStarts<Bpp>(r);
    int32_t i = 0;
    while (i + kGroup <= count) {
        const int32_t groups = std::min(kChunkGroups[Bpp - 3], (count - i) / kGroup);
        // counts[k]: pixels failing classes 1 .. k + 1, each going to the
        // first class whose ordering holds.
        __m256i failing[5];
        __m256i pixels = _mm256_setzero_si256();
        for (auto &c : failing) c = _mm256_setzero_si256();
        for (int32_t g = 0; g < groups; ++g, p += kGroup * Bpp)
            for (int r = 0; r < Bpp; ++r) {
                __m256i fails[5];
                FailMasks<Bpp>(p, r, fails);
                __m256i rest = starts[r];
                pixels = _mm256_sub_epi8(pixels, rest);
                for (int k = 0; k < 5; ++k) {
                    rest = _mm256_and_si256(rest, fails[k]);
                    failing[k] = _mm256_sub_epi8(failing[k], rest);
                }
            }
        int64_t before = ByteTotal(pixels);
        for (int k = 0; k < 5; ++k) {
            const int64_t after = ByteTotal(failing[k]);
            classes[k] += before - after;
            before = after;
        }
        classes[5] += before;
        i += groups * kGroup;
    }
    return i;
}

template <int Bpp>
int32_t SumClass(const uint8_t *p, int32_t count, int32_t classIndex, int64_t *totals) {
    constexpr int kSums = Bpp == 3 ? 3 : 1;
    const int32_t skipped = classIndex - 1;
    const __m256i zero = _mm256_setzero_si256();
    __m256i starts[Bpp];
    for (int r = 0; r < Bpp; ++r) starts[r] = PixelStarts<Bpp>(r);
    // 1 in the 16-bit lanes of the low (high) sums of register r that hold
    // byte c of the pixels.
    __m256i select[Bpp][kSums][2];
    for (int c = 0; c < Bpp; ++c)
        for (int r = 0; r < kSums; ++r)
            for (int h = 0; h < 2; ++h) {
                alignas(32) int16_t lanes[16];
                for (int j = 0; j < 16; ++j) {
                    const int offset = 32 * r + (j / 8) * 16 + j % 8 + 8 * h;
                    lanes[j] = (Bpp == 3 ? offset % 3 : (j % 2) * 2 + h) == c ? 1 : 0;
                }
                select[c][r][h] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
            }
    int32_t i = 0;
    while (i + kGroup <= count) {
        const int32_t groups = std::min(kChunkGroups[Bpp - 3], (count - i) / kGroup);
        __m256i pixels = zero;
        // 16-bit sums, by byte position: of each register's low and high
        // eight bytes of each lane for 24-bit pixels; bytes 0 and 2 (low) and 1
        // and 3 (high) of every pixel for 32-bit ones.
        __m256i low[kSums], high[kSums];
        for (auto &s : low) s = zero;
        for (auto &s : high) s = zero;
        for (int32_t g = 0; g < groups; ++g, p += kGroup * Bpp) {
            __m256i before = zero;
            for (int r = 0; r < Bpp; ++r) {
                __m256i fails[5];
                FailMasks<Bpp>(p, r, fails);
                __m256i chosen = starts[r];
                for (int k = 0; k < skipped; ++k) chosen = _mm256_and_si256(chosen, fails[k]);
                if (skipped < 5) chosen = _mm256_andnot_si256(fails[skipped], chosen);
                pixels = _mm256_sub_epi8(pixels, chosen);
                const __m256i x = Load(p + 32 * r);
                if constexpr (Bpp == 3) {
                    // The chosen pixels' first bytes, spread over their three
                    // bytes (those of a pixel begun in the register before
                    // come from it).
                    const __m256i spread = _mm256_or_si256(
                        chosen,
                        _mm256_or_si256(ShiftInBytes<1>(chosen, before), ShiftInBytes<2>(chosen, before)));
                    before = chosen;
                    const __m256i bytes = _mm256_and_si256(x, spread);
                    low[r] = _mm256_add_epi16(low[r], _mm256_unpacklo_epi8(bytes, zero));
                    high[r] = _mm256_add_epi16(high[r], _mm256_unpackhi_epi8(bytes, zero));
                } else {
                    const __m256i bytes = _mm256_andnot_si256(_mm256_cmpeq_epi32(chosen, zero), x);
                    low[0] = _mm256_add_epi16(low[0], _mm256_and_si256(bytes, _mm256_set1_epi16(0x00FF)));
                    high[0] = _mm256_add_epi16(high[0], _mm256_srli_epi16(bytes, 8));
                }
            }
        }
        totals[0] += ByteTotal(pixels);
        for (int c = 0; c < Bpp; ++c) {
            __m256i channel = zero;
            for (int r = 0; r < kSums; ++r) {
                channel = _mm256_add_epi32(channel, _mm256_madd_epi16(low[r], select[c][r][0]));
                channel = _mm256_add_epi32(channel, _mm256_madd_epi16(high[r], select[c][r][1]));
            }
            alignas(32) int32_t lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), channel);
            for (const int32_t v : lanes) totals[1 + c] += v;
        }
        i += groups * kGroup;
    }
    return i;
}

template <int Bpp>
int32_t ClassScan(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals) {
    return classIndex == 0 ? CountClasses<Bpp>(pixels, count, totals)
                           : SumClass<Bpp>(pixels, count, classIndex, totals);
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
