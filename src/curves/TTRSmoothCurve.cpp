#include "curves/TTRSmoothCurve.h"

namespace tintora {

int32_t SmoothCurve(const TIntPoint &, const TIntPoint &, const TIntPoint &, TLevelTable &, float) {
    return kInvalidArg;  // family not built yet
}

}  // namespace tintora
