// The colour-cube search for processors with AVX2: eight pixels per step,
// their cube words fetched by one gather. This unit alone is compiled for
// AVX2; it includes nothing that other units compile too.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "apply/VectorTables.h"

namespace tintora {
namespace {

// The cube's bit of colour (B0, B1, B2) is bit B1 << 16 | B2 << 8 | B0 of the
// bitmap, LSB-first: bit (index & 31) of its 32-bit word index >> 5. Each
// 32-bit lane is made to hold a pixel's index, the lanes in reverse pixel
// order, so that the sign mask gives the layer byte (first pixel in the top
// bit) as it stands.
template <int Bpp>
int32_t CubeSearch(const uint8_t *pixels, int32_t count, const uint8_t *cube, uint8_t *layer,
                   std::ptrdiff_t ahead) {
    // Per lane: the bytes B0, B2, B1 of pixels 3, 2, 1, 0 of that lane's half.
    const __m256i order = Bpp == 3
                              ? _mm256_setr_epi8(9, 11, 10, -1, 6, 8, 7, -1, 3, 5, 4, -1, 0, 2, 1, -1,  //
                                                 9, 11, 10, -1, 6, 8, 7, -1, 3, 5, 4, -1, 0, 2, 1, -1)
                              : _mm256_setr_epi8(12, 14, 13, -1, 8, 10, 9, -1, 4, 6, 5, -1, 0, 2, 1, -1,  //
                                                 12, 14, 13, -1, 8, 10, 9, -1, 4, 6, 5, -1, 0, 2, 1, -1);
    const __m256i lowBits = _mm256_set1_epi32(31);
    const auto *words = reinterpret_cast<const int *>(cube);
    // A 24-bit block's second load reads four bytes past it: two pixels more
    // must follow.
    const int32_t after = Bpp == 3 ? 2 : 0;
    int32_t done = 0;
    for (; count - done >= 8 + after; done += 8) {
        const uint8_t *p = pixels + done * Bpp;
        // The next row's line (each asked for two or three times).
        _mm_prefetch(reinterpret_cast<const char *>(p + ahead), _MM_HINT_T0);
        __m256i v;
        if constexpr (Bpp == 3) {
            // Pixels 4..7 in the low half, 0..3 in the high half.
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
            v = _mm256_inserti128_si256(_mm256_castsi128_si256(second), first, 1);
        } else {
            v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), 0x4E);
        }
        const __m256i index = _mm256_shuffle_epi8(v, order);
        const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(index, 5), 4);
        // The wanted bit moved to the top of its lane.
        const __m256i bit =
            _mm256_sllv_epi32(word, _mm256_sub_epi32(lowBits, _mm256_and_si256(index, lowBits)));
        layer[done >> 3] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bit)));
    }
    return done;
}

}  // namespace

int32_t CubeSearch3Avx2(const uint8_t *pixels, int32_t count, const uint8_t *cube, uint8_t *layer,
                        std::ptrdiff_t ahead) {
    return CubeSearch<3>(pixels, count, cube, layer, ahead);
}

int32_t CubeSearch4Avx2(const uint8_t *pixels, int32_t count, const uint8_t *cube, uint8_t *layer,
                        std::ptrdiff_t ahead) {
    return CubeSearch<4>(pixels, count, cube, layer, ahead);
}

}  // namespace tintora

#endif
