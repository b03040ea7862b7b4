// The gamma step as integer products the vector kernels can form: for every
// brightest byte m, multipliers whose products give the gain table's value
// for every v <= m, checked pair by pair as the lanes compute them.
#pragma once

#include <cstdint>

#include "apply/VectorTables.h"
#include "tables/MathProcs.h"

namespace tintora {

// GainLookup[m][v]: the new value of a channel of value v in a pixel whose
// brightest channel is m; only v <= m is filled, as only those occur.
using TGainLookup = uint8_t[256][256];

// The forms, from the cheapest for the kernels to the dearest:
// Split: n[c] * v + floor(v * P[c] * M[m] / 2^16) / 2, rounded half up,
//        with a 16-bit M per m and an offset n and a scale P (2^p, or 255
//        in place of 2^8) for each class c = m / 16 (two tables and two of
//        16 entries), every product the byte itself;
// Short: floor(v * M[m] / 2^16) / 2^(shift + 1), rounded half up, M below
//        2^24 and one shift per call (three tables);
// Long:  the same with 32-bit multipliers and shift 7 (four tables).
// None: no form is exact (extreme gammas); the gain table serves.
enum class GainForm { None, Long, Short, Split };

// Fills the gain tables of vector for the best form not above best that is
// exact for every pair, and returns it. gains: the gains the lookup was
// built from (tried first as multipliers).
GainForm FitGainProducts(const TGainLookup &lookup, const TGainTable &gains, TVectorTables &vector,
                         GainForm best = GainForm::Split);

}  // namespace tintora
