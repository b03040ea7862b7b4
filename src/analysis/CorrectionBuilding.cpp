#include "analysis/CorrectionBuilding.h"

#include <cmath>

#include "analysis/ChannelPoints.h"
#include "analysis/ImageStatistics.h"
#include "common/Extended.h"
#include "common/ImageGeometry.h"
#include "curves/TTRCurves.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

// How deep the whole-image search looks for the white (bright side) or the
// black (dark side) point, by the point's mode.
uint16_t SearchDepth(int32_t mode) {
    // The depth becomes the list length in FindExtremePixels, which hands back the last filled
    // entry: 5 yields the fifth brightest pixel, not the brightest, so a few outliers don't decide
    // the point. Mode 0 gets 2 as well, since a search always fills both ends.
    switch (mode) {
        case 1:
        case 2:
            return 5;
        case 3:
            return 50;
        case 4:
            return 100;
        default:
            return 2;
    }
}

TRect RectOf(const TReferenceArea &area) {
    return TRect{area.Left, area.Top, area.Right, area.Bottom};
}

// Level of value × factor: 255 above 255, otherwise rounded half to even.
// The product of a byte and a double (or float) factor is exact in extended
// precision, so the comparison and the rounding see the true product.
uint8_t ScaledLevel(uint8_t value, Extended factor) {
    const Extended product = static_cast<Extended>(value) * factor;
    if (product > 255.0L) return 255;
    return static_cast<uint8_t>(extended::Nearbyint(product));
}

// The kind and the black and white points of a correction's record; the
// middle fields are the three-point callers' own.
void RecordPoints(TCorrectionPoints &points, uint16_t kind, TPixelBytes blackMeasured, TPixelBytes blackGoal,
                  TPixelBytes whiteMeasured, TPixelBytes whiteGoal) {
    points.Kind = kind;
    points.BlackMeasured = blackMeasured;
    points.BlackTarget = blackGoal;
    points.WhiteMeasured = whiteMeasured;
    points.WhiteTarget = whiteGoal;
}

// The level map from (x1, y1) to (x2, y2) along t^(1 / exponent), t the
// share of the way from x1 to x2; levels outside keep the goals. Exponent 1
// is the straight map.
void PowerLevelMap(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, double exponent, TLevelTable &table) {
    if (exponent == 1.0 || x2 <= x1) {
        LinearLevelMap(x1, y1, x2, y2, table);
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const double t = i <= x1 ? 0.0 : i >= x2 ? 1.0 : static_cast<double>(i - x1) / (x2 - x1);
        const double r = std::nearbyint(y1 + (y2 - y1) * std::pow(t, 1.0 / exponent));
        table[i] = static_cast<uint8_t>(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
    }
}

// The middle points of a curved balanced measurement: halfway between each
// channel's black and white points, mapped by the channel's exponent
// between its goals. False when some channel has no level strictly between
// its points.
bool MiddlePoints(const TChannelPoints &channels, TPixelBytes blackGoal, TPixelBytes whiteGoal, uint8_t count,
                  TPixelBytes &midMeasured, TPixelBytes &midGoal) {
    for (uint8_t c = 0; c < count; ++c) {
        const int b = channels.Black.Bytes[c], w = channels.White.Bytes[c];
        if (w - b < 2) return false;
        const int x = b + static_cast<int>(std::nearbyint((w - b) / 2.0));
        const double t = static_cast<double>(x - b) / (w - b);
        const double exponent = c < 3 ? channels.Exponent[c] : 1.0;
        const double y =
            blackGoal.Bytes[c] + (whiteGoal.Bytes[c] - blackGoal.Bytes[c]) * std::pow(t, 1.0 / exponent);
        const double r = std::nearbyint(y);
        midMeasured.Bytes[c] = static_cast<uint8_t>(x);
        midGoal.Bytes[c] = static_cast<uint8_t>(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
    }
    return true;
}

}  // namespace

TPixelBytes ResolveTarget(TPixelBytes measured, TPixelBytes target, int32_t mode, uint8_t count,
                          bool singleFactor) {
    if (count > 4) count = 4;
    if (mode == 1) return target;
    if (mode != 0 && mode != 2) return measured;
    // Mode 0 scales the target to the measured brightness, mode 2 the
    // measured pixel to the target's brightness.
    const TPixelBytes &scaled = mode == 0 ? target : measured;
    const TPixelBytes &reference = mode == 0 ? measured : target;
    const uint8_t m = MaxOfBytes(scaled, count);
    double factor = m == 0 ? 255.0 : static_cast<double>(MaxOfBytes(reference, count)) / m;
    // The middle point's factor is a 32-bit float, the white and black
    // points' a double.
    if (singleFactor) factor = static_cast<float>(factor);
    TPixelBytes result = FilledPixel(0);
    for (uint8_t c = 0; c < count; ++c)
        result.Bytes[c] = ScaledLevel(scaled.Bytes[c], static_cast<Extended>(factor));
    return result;
}

bool BuildCurveTables(TPixelBytes blackMeasured, TPixelBytes blackTarget, TPixelBytes whiteMeasured,
                      TPixelBytes whiteTarget, TPixelBytes midMeasured, TPixelBytes midTarget,
                      int32_t midMode, uint8_t count, const TCurveSetting &curve, TCorrectionTables &tables,
                      TCorrectionPoints &points) {
    if (count > 4) count = 4;
    bool ok = true;
    const TPixelBytes midGoal = ResolveTarget(midMeasured, midTarget, midMode, count, true);
    RecordPoints(points, kPointsThree, blackMeasured, blackTarget, whiteMeasured, whiteTarget);
    points.MidMeasured = midMeasured;
    points.MidTarget = midGoal;
    for (uint8_t c = 0; c < count; ++c) {
        const uint8_t x1 = blackMeasured.Bytes[c], y1 = blackTarget.Bytes[c];
        const uint8_t x2 = midMeasured.Bytes[c], y2 = midGoal.Bytes[c];
        const uint8_t x3 = whiteMeasured.Bytes[c], y3 = whiteTarget.Bytes[c];
        if (x1 < x2 && x2 < x3) {
            // A curve setting that names no family draws nothing; the
            // channel then keeps the straight map from black to white.
            TLevelTable scratch;
            LinearLevelMap(x1, y1, x3, y3, scratch);
            BuildToneCurve(curve, TIntPoint{x1, y1}, TIntPoint{x2, y2}, TIntPoint{x3, y3}, scratch);
            for (int i = 0; i < 256; ++i) tables.Table[c][i] = scratch[i];
        } else {
            ok = false;
            LinearLevelMap(x1, y1, x3, y3, tables.Table[c]);
        }
    }
    return ok;
}

// The first match in array order wins; area is left unchanged when there is none.
bool FindAreaOfKind(const TAnalysisParams &params, int32_t kind, TReferenceArea &area) {
    if (params.Areas == nullptr || params.AreaCount <= 0) return false;
    for (int32_t i = 0; i < params.AreaCount; ++i)
        if (params.Areas[i].Kind == kind) {
            area = params.Areas[i];
            return true;
        }
    return false;
}

bool BuildCorrection(const TAnalysisParams &params, const TCurveSetting &curve, TCorrectionTables *tables,
                     TCorrectionPoints *points, int32_t threads, const TPointMeasurement &measurement) {
    if (tables == nullptr || params.Bits == nullptr) return false;
    if (!ValidGeometry(params.Width, params.Height, params.BytesPerPixel)) return false;
    TCorrectionPoints unusedPoints{};
    TCorrectionPoints &pts = points != nullptr ? *points : unusedPoints;

    const TImageInfo info{params.Width,       params.Height,        params.RowStride,
                          params.Orientation, params.BytesPerPixel, const_cast<void *>(params.Bits)};
    const auto count = static_cast<uint8_t>(params.BytesPerPixel);

    const bool wantWhite = params.WhiteMode != 0;
    const bool wantBlack = params.BlackMode != 0;
    TReferenceArea whiteArea{};
    TReferenceArea blackArea{};
    bool hasWhiteArea = FindAreaOfKind(params, akWhite, whiteArea);
    bool hasBlackArea = FindAreaOfKind(params, akBlack, blackArea);
    const bool search =
        ((wantWhite && !hasWhiteArea) || (wantBlack && !hasBlackArea)) && params.AutoDetect != 0;
    hasWhiteArea = hasWhiteArea && wantWhite;
    hasBlackArea = hasBlackArea && wantBlack;

    TPixelBytes whiteMeasured = FilledPixel(255);
    TPixelBytes blackMeasured = FilledPixel(0);
    TChannelPoints channels;
    const bool byChannel = search && measurement.Method != pmPixel;
    if (byChannel) {
        channels = MeasureChannelPoints(info, measurement, threads);
        whiteMeasured = channels.White;
        blackMeasured = channels.Black;
    } else if (search)
        FindExtremePixels(info, nullptr, SearchDepth(params.WhiteMode), SearchDepth(params.BlackMode), true,
                          true, whiteMeasured, blackMeasured, threads);
    if (hasWhiteArea) {
        const TRect r = RectOf(whiteArea);
        whiteMeasured = WhiteReferencePixel(info, &r, params.WhiteMode);
    }
    if (hasBlackArea) {
        const TRect r = RectOf(blackArea);
        blackMeasured = BlackReferencePixel(info, &r, params.BlackMode);
    }

    TPixelBytes whiteGoal =
        wantWhite ? ResolveTarget(whiteMeasured, params.WhiteTarget, params.WhiteTargetMode, count)
                  : whiteMeasured;
    const TPixelBytes blackGoal =
        wantBlack ? ResolveTarget(blackMeasured, params.BlackTarget, params.BlackTargetMode, count)
                  : blackMeasured;
    // A channel the balanced measurement found clipped by a cast reaches only
    // its share of the way to its white goal.
    if (byChannel && wantWhite && !hasWhiteArea)
        for (uint8_t c = 0; c < 3; ++c)
            whiteGoal.Bytes[c] = SharedGoal(blackGoal.Bytes[c], whiteGoal.Bytes[c], channels.WhiteShare[c]);

    TReferenceArea grayArea{};
    TReferenceArea colorArea{};
    if (FindAreaOfKind(params, akGray, grayArea)) {
        const TRect r = RectOf(grayArea);
        const TPixelBytes midMeasured = AreaMeanColor(info, &r);
        TPixelBytes mapped = FilledPixel(0);
        for (uint8_t c = 0; c < count; ++c) {
            TLevelTable scratch;
            LinearLevelMap(blackMeasured.Bytes[c], blackGoal.Bytes[c], whiteMeasured.Bytes[c],
                           whiteGoal.Bytes[c], scratch);
            mapped.Bytes[c] = scratch[midMeasured.Bytes[c]];
        }
        // The gray area is to come out neutral, at the level its brightest
        // channel reaches under the black and white correction.
        const uint8_t g = MaxOfBytes(mapped, count);
        TPixelBytes midGoal = FilledPixel(0);
        for (uint8_t c = 0; c < count; ++c) midGoal.Bytes[c] = g;
        return BuildCurveTables(blackMeasured, blackGoal, whiteMeasured, whiteGoal, midMeasured, midGoal, 1,
                                count, curve, *tables, pts);
    }
    if (FindAreaOfKind(params, akColor, colorArea)) {
        const TPixelBytes midMeasured = AreasMeanColor(info, params.Areas, params.AreaCount);
        return BuildCurveTables(blackMeasured, blackGoal, whiteMeasured, whiteGoal, midMeasured,
                                params.MidTarget, params.MidTargetMode, count, curve, *tables, pts);
    }

    // Shadows that lean beyond the scene's own colour: each channel is mapped
    // along its power curve between its points; the record keeps each
    // curve's middle point.
    TPixelBytes midMeasured = FilledPixel(0);
    TPixelBytes midGoal = FilledPixel(0);
    if (byChannel && channels.Curved() && wantWhite && wantBlack && !hasWhiteArea && !hasBlackArea &&
        MiddlePoints(channels, blackGoal, whiteGoal, count, midMeasured, midGoal)) {
        for (uint8_t c = 0; c < count; ++c)
            PowerLevelMap(channels.Black.Bytes[c], blackGoal.Bytes[c], channels.White.Bytes[c],
                          whiteGoal.Bytes[c], c < 3 ? channels.Exponent[c] : 1.0, tables->Table[c]);
        RecordPoints(pts, kPointsThree, blackMeasured, blackGoal, whiteMeasured, whiteGoal);
        pts.MidMeasured = midMeasured;
        pts.MidTarget = midGoal;
        return true;
    }

    for (uint8_t c = 0; c < count; ++c)
        LinearLevelMap(blackMeasured.Bytes[c], blackGoal.Bytes[c], whiteMeasured.Bytes[c], whiteGoal.Bytes[c],
                       tables->Table[c]);
    RecordPoints(pts, kPointsBlackWhite, blackMeasured, blackGoal, whiteMeasured, whiteGoal);
    return true;
}

}  // namespace tintora
