// The input of fuzz_operations: a fixed record that says what to call and
// with which fields, then the bytes of an optional stored processing, then
// the pixel bytes of the images (repeated when they run out). Every field is
// read through Fit, so any bytes make a call, and the seed generator fills
// the record with the values it means.
#pragma once

#include <cstdint>

#include "tintora.h"

namespace fuzz {

enum Call : uint8_t { kOperation = 0, kPreview = 1, kRepetition = 2, kExtraction = 3 };

struct ImageShape {
    int32_t Width;          // -2..40
    int32_t Height;         // -2..40
    int32_t BytesPerPixel;  // -1..8; sample images may have more than 4
    int32_t Orientation;    // any value: other than 0 or 1 every row starts at Bits
    int32_t Padding;        // 0..7 bytes after the pixels of each row
    uint8_t NilBits;        // bit 0: Bits nil
    uint8_t Tall;           // bit 0: every row at Bits and a Height of 65537 or more (see TallHeight)
    uint8_t TallPick;       // which of the tall heights
    uint8_t Unused;
};

// Rectangle fields go through fuzz::Edge with the width or height of their
// image, so 0xED-tagged values stand for the int32 and image edges.
struct SampleFields {
    int32_t Image;  // 0, 1: a sample image; 2: the processed image
    int32_t Left, Top, Right, Bottom;
    uint32_t Region;    // 0: none; otherwise the pattern of that seed
    int32_t Tolerance;  // any value
};

struct AreaFields {
    int32_t Left, Top, Right, Bottom;
    uint32_t Region;
};

struct OperationInput {
    uint8_t Call;       // 0..3, see enum Call
    uint8_t Kind;       // 0..7
    uint8_t InPlace;    // bit 0: DestBits = Image.Bits
    uint8_t NilDest;    // bit 0: DestBits nil
    uint32_t FailAt;    // 0..12: the allocation that fails, 0 none
    uint32_t CancelAt;  // 0..48: the progress call that cancels, 0 none
    TCurveSetting Curve;
    ImageShape Image;
    ImageShape Analysis;  // previews: the measured image
    ImageShape SampleImages[2];
    int32_t AutoDetect;
    int32_t AreaCount;  // -2..6
    int32_t WhiteMode, BlackMode;
    TPixelBytes WhiteTarget, BlackTarget;
    int32_t WhiteTargetMode, BlackTargetMode;
    TPixelBytes MidTarget;
    int32_t MidTargetMode;
    double Gamma;
    TReferenceArea Areas[6];
    SampleFields Samples[4];
    int32_t SampleCount;  // -2..4
    uint8_t NilSamples;   // bit 0: Samples nil
    uint8_t NilAreas;     // bit 0: Areas nil
    uint8_t UseArea;      // bit 0: Area points to the clip area
    uint8_t UseRect;      // bit 0: Rect points to the rectangle
    AreaFields Area;
    TRect Rect;
    int32_t Mode;           // kind 6
    int32_t White;          // kind 6
    TOperationValue Value;  // kinds 2..4 colour; kind 5 pass count, -1..3
    uint32_t BlockBytes;    // repetition: bytes of a block given to TTRSetLastProcessing first
};

}  // namespace fuzz
