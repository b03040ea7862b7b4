#include "curves/TTRCircleCurve.h"

namespace tintora {

void CircleCurve(const TIntPoint &, const TIntPoint &, const TIntPoint &, TLevelTable &, double) {
    // family not built yet
}

}  // namespace tintora
