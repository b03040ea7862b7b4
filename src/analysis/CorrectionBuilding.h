// The automatic correction: black, white and middle points measured in an
// image and turned into one lookup table per byte position.
#pragma once

#include <cstdint>

#include "common/RecordLayout.h"
#include "tintora.h"

namespace tintora {

// The engine's own analysis record; note that Bits comes before
// BytesPerPixel here.
constexpr uint32_t kAnalysisParamsSize = 72;  // its size on 32-bit targets
struct TAnalysisParams {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    int32_t RowStride;
    int32_t Orientation;
    const void *Bits;
    int32_t BytesPerPixel;
    int32_t AutoDetect;
    const TReferenceArea *Areas;
    int32_t AreaCount;
    int32_t WhiteMode;
    int32_t BlackMode;
    TPixelBytes WhiteTarget;
    TPixelBytes BlackTarget;
    int32_t WhiteTargetMode;
    int32_t BlackTargetMode;
    TPixelBytes MidTarget;
    int32_t MidTargetMode;
};
static_assert(sizeof(TAnalysisParams) == OnTarget(kAnalysisParamsSize, 88));

// TCorrectionPoints.Kind: black and white points only, or three points.
constexpr uint16_t kPointsBlackWhite = 5;
constexpr uint16_t kPointsThree = 7;

// False when tables or bits are missing (nothing written), or when a middle
// point was not strictly between black and white in some channel (tables and
// points are complete then). Middle points are drawn through the curve; the
// whole-image search for black and white may use up to threads threads and
// takes its points by measurement (the extreme-pixel search by default).
inline constexpr TPointMeasurement kPixelMeasurement{pmPixel, 0.0f, 0.0f};
bool BuildCorrection(const TAnalysisParams &params, const TCurveSetting &curve, TCorrectionTables *tables,
                     TCorrectionPoints *points, int32_t threads = 1,
                     const TPointMeasurement &measurement = kPixelMeasurement);

// Combines a measured pixel with a target by mode. singleFactor rounds the
// scale factor to a 32-bit float (the middle point); otherwise it is a double.
TPixelBytes ResolveTarget(TPixelBytes measured, TPixelBytes target, int32_t mode, uint8_t count,
                          bool singleFactor = false);

bool BuildCurveTables(TPixelBytes blackMeasured, TPixelBytes blackTarget, TPixelBytes whiteMeasured,
                      TPixelBytes whiteTarget, TPixelBytes midMeasured, TPixelBytes midTarget,
                      int32_t midMode, uint8_t count, const TCurveSetting &curve, TCorrectionTables &tables,
                      TCorrectionPoints &points);

bool FindAreaOfKind(const TAnalysisParams &params, int32_t kind, TReferenceArea &area);

}  // namespace tintora
