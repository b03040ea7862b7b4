#include "layers/RatioTable.h"

#include <cmath>

#include "common/Extended.h"

namespace tintora {

uint16_t RatioTable[256][256];

void BuildRatioTable() {
    // The quotient is formed in extended precision and rounded half to even.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const Extended q = static_cast<Extended>(a) / (b == 0 ? 1 : b) * 100.0L;
            RatioTable[a][b] = static_cast<uint16_t>(extended::Nearbyint(q));
        }
}

}  // namespace tintora
