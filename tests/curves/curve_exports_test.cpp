// The curve setting as a host sees it: set through the export, then shown by
// a colour correction of a gray ramp whose middle point is moved from 64 to 128.
#include <gtest/gtest.h>

#include <vector>

#include "curves/TTRBezierCurve.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRLagrangCurve.h"
#include "curves/TTROrvelCurve.h"
#include "curves/TTRSmoothCurve.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::TestImage;

// The middle point must agree with the correction set up further down: X is the level the
// reference area covers and Y is the gray it is moved to. Changing 64 or 128 here means changing
// the area or MidTarget as well.
const TIntPoint kBlack{0, 0}, kMiddle{64, 128}, kWhite{255, 255};

// Calls the family's builder directly instead of going through BuildToneCurve, so the expected
// table does not depend on the selection code that the export may share. The circle family is
// reached through the default label, so any setting added to the list with another number would be
// expected to look like a circle.
void FamilyTable(const TCurveSetting &s, TLevelTable &t) {
    switch (s.CurveType) {
        case ctBezier:
            BezierCurve(kBlack, kMiddle, kWhite, t);
            break;
        case ctSmooth:
            SmoothCurve(kBlack, kMiddle, kWhite, t, s.Param);
            break;
        case ctLagrang:
            LagrangCurve(kBlack, kMiddle, kWhite, t);
            break;
        case ctOrvel:
            OrvelCurve(kBlack, kMiddle, kWhite, t, s.Param);
            break;
        default:
            CircleCurve(kBlack, kMiddle, kWhite, t, static_cast<double>(s.Param));
            break;
    }
}

TEST(CurveExports, CorrectionOfARampShowsTheFamilysTable) {
    // The Lagrange entry carries 0.3 although its builder takes no parameter, so the correction
    // must give the same picture as it would without one.
    const TCurveSetting settings[] = {
        {ctBezier, 0.0f}, {ctSmooth, 0.0f}, {ctSmooth, 0.5f}, {ctSmooth, 1.0f}, {ctLagrang, 0.3f},
        {ctOrvel, 0.3f},  {ctOrvel, 1.0f},  {ctCircle, 0.0f}, {ctCircle, 0.5f}, {ctCircle, 1.0f},
    };
    for (int32_t rows : {1, 3}) {
        for (int32_t bytes : {3, 4}) {
            TestImage ramp(256, rows, bytes);
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < 256; ++x) ramp.Set(x, y, FilledPixel(static_cast<uint8_t>(x)));
            // The colour reference covers the pixels of level 64.
            const TReferenceArea area{64, 0, 65, rows, 0, 3, 0};
            for (const TCurveSetting &setting : settings) {
                // The reset comes before the curve is set, so that each setting starts from the
                // same state whatever the previous pass left behind.
                test::ResetLibraryState();
                TTRSetCurve(&setting);
                // Same byte count as the ramp, which lets the result take over the ramp's layout
                // later and be read with the same Get.
                std::vector<uint8_t> dest(ramp.Bytes.size());
                TCorrectionParams p{};
                p.Size = 96;
                p.Image = ramp.Info();
                p.DestBits = dest.data();
                p.AutoDetect = 0;
                p.Areas = &area;
                p.AreaCount = 1;
                p.WhiteMode = 0;
                p.BlackMode = 0;
                p.MidTarget = FilledPixel(128);
                p.MidTargetMode = 1;
                p.Gamma = 1.0;
                test::ProgressLog::Reset();
                ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, test::ProgressLog::Callback), 0)
                    << "family " << setting.CurveType;

                TLevelTable expected;
                FamilyTable(setting, expected);
                TestImage out = ramp;
                out.Bytes = dest;
                // Column x of the ramp holds level x, so the output pixel there is simply entry x
                // of the table. With 4 bytes per pixel the fourth byte is expected to go through
                // the table too.
                for (int32_t y = 0; y < rows; ++y)
                    for (int32_t x = 0; x < 256; ++x)
                        for (int32_t c = 0; c < bytes; ++c)
                            ASSERT_EQ(out.Get(x, y).Bytes[c], expected[x])
                                << "family " << setting.CurveType << " param " << setting.Param << " bytes "
                                << bytes << " row " << y << " level " << x << " channel " << c;
            }
        }
    }
    // Leaves the library without the last circle setting for the tests that follow.
    test::ResetLibraryState();
}

}  // namespace
}  // namespace tintora
