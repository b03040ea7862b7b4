// The tone curves with fuzzed points and parameters: every family, within the
// three-point contract and outside it, draws without undefined behaviour (the
// build runs this under the undefined-behaviour sanitizer with float-cast-overflow).
#include <cstring>

#include "FuzzSupport.h"
#include "curves/CircleSmoothing.h"
#include "curves/InterpolationPolynomial.h"
#include "curves/LinearSmoothing.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRCurves.h"

using namespace tintora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    TIntPoint p[3];
    for (auto &pt : p) {
        pt.X = in.Range(0, 255);
        pt.Y = in.Range(0, 255);
    }
    const float param =
        in.Range(0, 3) == 0 ? in.Take<float>() : static_cast<float>(in.Range(0, 1000)) / 1000.0f;
    TLevelTable table;
    std::memset(table, 0xA5, sizeof table);

    // Within the contract: strictly increasing X, through the selector.
    if (p[0].X < p[1].X && p[1].X < p[2].X) {
        for (uint32_t family = 1; family <= 5; ++family)
            BuildToneCurve(TCurveSetting{family, param}, p[0], p[1], p[2], table);
    }
    // Outside it: the routines that take point lists or that guard themselves.
    LinearSmooth(p, static_cast<uint16_t>(in.Range(0, 3)), table, param);
    LagrangeTable(p, static_cast<uint16_t>(in.Range(0, 1)), table);
    CircleSmooth(p, static_cast<uint16_t>(in.Range(2, 4)), table, static_cast<double>(param));
    CircleCurve(p[0], p[1], p[2], table, static_cast<double>(param));
    return 0;
}
