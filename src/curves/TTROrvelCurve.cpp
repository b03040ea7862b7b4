#include "curves/TTROrvelCurve.h"

namespace tintora {

int32_t OrvelCurve(const TIntPoint &, const TIntPoint &, const TIntPoint &, TLevelTable &, float) {
    return kInvalidArg;  // family not built yet
}

}  // namespace tintora
