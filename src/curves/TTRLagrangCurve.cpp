#include "curves/TTRLagrangCurve.h"

namespace tintora {

int32_t LagrangCurve(const TIntPoint &, const TIntPoint &, const TIntPoint &, TLevelTable &) {
    return kInvalidArg;  // family not built yet
}

}  // namespace tintora
