// The colour numbers' ratio table, shared by the colour search and the colour
// cube and built once when the library is loaded.
#pragma once

#include <cstdint>

namespace tintora {

// RatioTable[a][b] = round(a / b * 100), b = 0 counting as 1.
extern uint16_t RatioTable[256][256];
void BuildRatioTable();

}  // namespace tintora
