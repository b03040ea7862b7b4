/*
 * Hands the three points and the table to the one curve family the setting names. Families 2, 4
 * and 5 also take the parameter; families 1 and 3 are drawn from the points alone, so changing it
 * has no effect on them.
 */
#include "curves/TTRCurves.h"

#include "curves/TTRBezierCurve.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRLagrangCurve.h"
#include "curves/TTROrvelCurve.h"
#include "curves/TTRSmoothCurve.h"

namespace tintora {

void BuildToneCurve(const TCurveSetting &setting, const TIntPoint &black, const TIntPoint &middle,
                    const TIntPoint &white, TLevelTable &table) {
    const float param = setting.Param;
    switch (setting.CurveType) {
        case ctBezier:
            BezierCurve(black, middle, white, table);
            break;
        case ctSmooth:
            SmoothCurve(black, middle, white, table, param);
            break;
        case ctLagrang:
            LagrangCurve(black, middle, white, table);
            break;
        case ctOrvel:
            OrvelCurve(black, middle, white, table, param);
            break;
        case ctCircle:
            // Widening float to double is exact, so the family works with precisely the stored
            // parameter.
            CircleCurve(black, middle, white, table, static_cast<double>(param));
            break;
        default:
            break;  // no family: the table keeps what its owner put there
    }
}

}  // namespace tintora
