// The layouts of the boundary records, checked wherever this header is
// compiled: on 32-bit targets the documented sizes and offsets, on 64-bit
// ones the natural layout with 8-byte pointers. The documented 32-bit sizes
// are also the values the library writes into the Size fields it fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tintora.h"

namespace tintora {

// Each constant is the 32-bit side of a sizeof check further down. A 64-bit build compares the
// other number instead, so a constant that has drifted from its record stops only a 32-bit build.
constexpr uint32_t kCorrectionParamsSize = 96;
constexpr uint32_t kPreviewParamsSize = 120;
constexpr uint32_t kLayerOperationParamsSize = 48;
constexpr uint32_t kReferencePixelParamsSize = 44;
constexpr uint32_t kRepeatParamsSize = 36;
constexpr uint32_t kAreaColorParamsSize = 36;
constexpr uint32_t kAreasColorParamsSize = 40;

// The value a size or offset has on this target: the first on 32-bit
// targets, the second on 64-bit ones.
constexpr std::size_t OnTarget(std::size_t on32, std::size_t on64) {
    // Resolved at compile time, as the assertions need. A pointer width other than 4 takes the
    // second value, and the next assertion narrows that case to 8.
    return sizeof(void *) == 4 ? on32 : on64;
}

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "32-bit or 64-bit targets only");

// Pointer-free records: the same bytes on every target.
static_assert(sizeof(TPixelBytes) == 4);
static_assert(sizeof(TCorrectionTables) == 1024);
static_assert(sizeof(TRect) == 16);
static_assert(sizeof(TReferenceArea) == 28);
static_assert(offsetof(TReferenceArea, Kind) == 20);
// 26 is not a multiple of 4, so under natural alignment no member may need more than 2-byte
// alignment: a 4-byte aligned one would pad the record to 28.
static_assert(sizeof(TCorrectionPoints) == 26);
static_assert(offsetof(TCorrectionPoints, BlackMeasured) == 2);
static_assert(offsetof(TCorrectionPoints, MidMeasured) == 10);
static_assert(offsetof(TCorrectionPoints, WhiteTarget) == 22);
static_assert(sizeof(TCurveSetting) == 8);
static_assert(sizeof(TColorRange) == 12);
static_assert(sizeof(TOperationValue) == 4);

static_assert(sizeof(TImageInfo) == OnTarget(24, 32));
// On 64-bit targets Bits must start on a multiple of 8, so it moves from 20 to 24 and its 8 bytes
// end the record at 32.
static_assert(offsetof(TImageInfo, Bits) == OnTarget(20, 24));
static_assert(sizeof(TClipArea) == OnTarget(20, 24));
static_assert(sizeof(TSampleArea) == OnTarget(48, 64));
static_assert(offsetof(TSampleArea, Image) == OnTarget(20, 24));
// Tolerance follows Image by 24 or 32 bytes, exactly the size of TImageInfo on each target: 20 +
// 24 = 44 and 24 + 32 = 56.
static_assert(offsetof(TSampleArea, Tolerance) == OnTarget(44, 56));

static_assert(sizeof(TCorrectionParams) == OnTarget(kCorrectionParamsSize, 136));
static_assert(offsetof(TCorrectionParams, DestBits) == OnTarget(28, 40));
static_assert(offsetof(TCorrectionParams, AutoDetect) == OnTarget(32, 48));
static_assert(offsetof(TCorrectionParams, WhiteTarget) == OnTarget(52, 76));
static_assert(offsetof(TCorrectionParams, MidTargetMode) == OnTarget(72, 96));
// Samples comes 4 bytes after MidTargetMode on 32-bit targets but 8 on 64-bit ones: 96 + 4 = 100
// is not a multiple of 8, so padding carries it to 104.
static_assert(offsetof(TCorrectionParams, Samples) == OnTarget(76, 104));
static_assert(offsetof(TCorrectionParams, Area) == OnTarget(84, 120));
static_assert(offsetof(TCorrectionParams, Gamma) == OnTarget(88, 128));

static_assert(sizeof(TPreviewParams) == OnTarget(kPreviewParamsSize, 168));
static_assert(offsetof(TPreviewParams, Image) == OnTarget(28, 40));
static_assert(offsetof(TPreviewParams, DestBits) == OnTarget(52, 72));
static_assert(offsetof(TPreviewParams, AutoDetect) == OnTarget(56, 80));
static_assert(offsetof(TPreviewParams, MidTargetMode) == OnTarget(96, 128));
static_assert(offsetof(TPreviewParams, Samples) == OnTarget(100, 136));
static_assert(offsetof(TPreviewParams, SampleCount) == OnTarget(104, 144));
static_assert(offsetof(TPreviewParams, Area) == OnTarget(108, 152));
static_assert(offsetof(TPreviewParams, Gamma) == OnTarget(112, 160));

static_assert(sizeof(TLayerOperationParams) == OnTarget(kLayerOperationParamsSize, 80));
static_assert(offsetof(TLayerOperationParams, Samples) == OnTarget(32, 48));
static_assert(offsetof(TLayerOperationParams, Area) == OnTarget(40, 64));
// Tail padding counts too: a 4-byte value at 72 ends at 76, and the 8-byte alignment rounds the
// record to 80.
static_assert(offsetof(TLayerOperationParams, Value) == OnTarget(44, 72));

static_assert(sizeof(TReferencePixelParams) == OnTarget(kReferencePixelParamsSize, 64));
static_assert(offsetof(TReferencePixelParams, Mode) == OnTarget(32, 48));
static_assert(offsetof(TReferencePixelParams, Result) == OnTarget(40, 56));

static_assert(sizeof(TRepeatParams) == OnTarget(kRepeatParamsSize, 56));
static_assert(offsetof(TRepeatParams, Area) == OnTarget(32, 48));

static_assert(sizeof(TAreaColorParams) == OnTarget(kAreaColorParamsSize, 56));
static_assert(offsetof(TAreaColorParams, Result) == OnTarget(32, 48));

static_assert(sizeof(TAreasColorParams) == OnTarget(kAreasColorParamsSize, 56));
// Offset 52 is possible only because Result needs no 8-byte alignment. It fills 52 to 56 and
// leaves no tail padding; a pointer here would move to 56 and grow the record to 64.
static_assert(offsetof(TAreasColorParams, Result) == OnTarget(36, 52));

}  // namespace tintora
