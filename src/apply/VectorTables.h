// The byte tables in the layout the vector kernels read, and the kernels of
// each instruction set. Only plain data and declarations live here: the
// kernel units are compiled for their instruction set, and nothing they
// share with the rest of the library may be compiled there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/CpuPath.h"

namespace tintora {

// Every 256-entry table in two layouts: as 16 sub-tables of 16 entries
// (entries 16j..16j+15 in Sub[j]) for the 16-byte shuffles, each written
// twice so that one aligned load fills both halves of a 32-byte register;
// and whole, as four 64-byte registers for the AVX-512 byte permutes.
struct alignas(64) TSubTables {
    uint8_t Sub[16][32];
    uint8_t Whole[256];
};

struct alignas(64) TVectorTables {
    TSubTables Channel[4];
    // The gamma step as products: the new value of byte v in a pixel whose
    // brightest byte is m is floor(v * M[m] / 2^16) / 2^(GainShift + 1),
    // rounded half up, with the multiplier M[m] = A[m] * 2^16 + B[m] and
    // each 16-bit half held as a low-byte and a high-byte table. Long
    // products (GainShift 7) have 32-bit multipliers; short ones have
    // multipliers below 2^24 (A[m] < 256, no high-byte table for A) and
    // GainShift 0..7. Only used where every v <= m has been checked to give
    // the gain table's value.
    TSubTables GainA[2];
    TSubTables GainB[2];
    int32_t GainShift;
    // Split products (see apply/GainProducts.h): GainB holds the 16-bit
    // multipliers; per class of 16 brightest bytes, the scale P and the offset n,
    // each class table written twice.
    alignas(32) uint8_t GainClass[2][32];
    // A transformation's colour (fill kinds).
    uint8_t Value[4];
};

// Maps the leading whole blocks of count pixels (source and destination may
// be the same buffer) and returns how many pixels it mapped; the caller maps
// the rest. Kernels with byte masks (AVX-512) map all count pixels. The gamma
// kernels apply the gain products after the tables. stream: the stores go
// past the caches where dest is aligned to the kernel's register width (and
// are ordered before the kernel returns). ahead: while it reads source + i
// the kernel asks for the line at source + ahead + i, so that the next row
// in picture order (in whichever direction it is stored) is on its way
// before it is read; 0 asks for nothing new.
using TVectorRun = int32_t (*)(const uint8_t *source, uint8_t *dest, int32_t count,
                               const TVectorTables &tables, bool stream, std::ptrdiff_t ahead);

// A transformation over the leading whole blocks of a row, the mask row's
// bits starting with the row's first pixel; returns the pixels it did.
// ahead: as for TVectorRun.
using TVectorMaskedRun = int32_t (*)(const uint8_t *source, uint8_t *dest, const uint8_t *mask, int32_t count,
                                     const TVectorTables &tables, std::ptrdiff_t ahead);

// The extreme-pixel screen over blocks of 32 pixels: how many blocks come
// before the first that holds a byte sum above brightLast or below darkLast.
// exclusions bit 0: pixels with a 255 byte join no bright bound; bit 1:
// pixels with a 0 byte join no dark bound. ahead: as for TVectorRun.
using TVectorScreen = int32_t (*)(const uint8_t *pixels, int32_t blocks, int32_t brightLast, int32_t darkLast,
                                  int32_t exclusions, std::ptrdiff_t ahead);

// The colour-cube search over the leading whole blocks of 8 pixels of a row
// (cube: the colour cube's bitmap): one layer byte per block, its first
// pixel in the top bit; returns the pixels done. ahead: as for TVectorRun.
using TVectorCubeSearch = int32_t (*)(const uint8_t *pixels, int32_t count, const uint8_t *cube,
                                      uint8_t *layer, std::ptrdiff_t ahead);

// The order classes (ChannelOrderClass of bytes 0..2) of the leading whole
// groups of a row of count pixels; returns the pixels done. classIndex 0
// adds the pixels of classes 1..6 to totals[0..5]; classIndex 1..6 adds that
// class's pixel count to totals[0] and the sums of its pixels' bytes 0..3 to
// totals[1..4].
using TVectorClassScan = int32_t (*)(const uint8_t *pixels, int32_t count, int32_t classIndex,
                                     int64_t *totals);

struct TVectorKernels {
    // Table kernels, all four nullptr where the portable ones are faster.
    TVectorRun Map3;
    TVectorRun Map4;
    TVectorRun MapGamma3;
    TVectorRun MapGamma4;
    TVectorRun MapShortGamma3;  // short products
    TVectorRun MapShortGamma4;
    TVectorRun MapSplitGamma3;  // split products
    TVectorRun MapSplitGamma4;
    // [bytes per pixel - 3][transformation kind]; the tables hold the tints.
    TVectorMaskedRun Transform[2][4];
    TVectorScreen Screen[2];  // [bytes per pixel - 3]
    // [bytes per pixel - 3]; nullptr where the portable search is faster.
    TVectorCubeSearch CubeSearch[2] = {nullptr, nullptr};
    // [bytes per pixel - 3]; nullptr where the portable scan is faster.
    TVectorClassScan ClassScan[2] = {nullptr, nullptr};
    // Copies bytes, the stores past the caches from dest's first register
    // boundary on; nullptr where the path has none.
    void (*StreamCopy)(const uint8_t *source, uint8_t *dest, int64_t bytes) = nullptr;
};

// A 256-entry table in the sub-table layout.
void SplitTable(const uint8_t (&table)[256], TSubTables &split);

// The kernels of path, or nullptr for the portable loops.
const TVectorKernels *VectorKernelsFor(CpuPath path);

// Defined only in builds for x86 processors.
extern const TVectorKernels kSsse3Kernels;
extern const TVectorKernels kAvx2Kernels;
// The AVX-512 kernels, with the rest taken from base.
TVectorKernels Avx512Kernels(const TVectorKernels &base);
int32_t CubeSearch3Avx2(const uint8_t *pixels, int32_t count, const uint8_t *cube, uint8_t *layer,
                        std::ptrdiff_t ahead);
int32_t CubeSearch4Avx2(const uint8_t *pixels, int32_t count, const uint8_t *cube, uint8_t *layer,
                        std::ptrdiff_t ahead);
int32_t Screen3Avx2(const uint8_t *pixels, int32_t blocks, int32_t brightLast, int32_t darkLast,
                    int32_t exclusions, std::ptrdiff_t ahead);
int32_t ClassScan3Avx2(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals);
int32_t ClassScan4Avx2(const uint8_t *pixels, int32_t count, int32_t classIndex, int64_t *totals);

}  // namespace tintora
