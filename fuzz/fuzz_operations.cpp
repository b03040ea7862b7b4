// Every operation kind, preview, repetition and extraction with fuzzed
// records over buffers that match the fuzzed geometry (the input is an
// OperationInput record, see OperationInput.h). Allocations fail and the
// progress callback cancels where the input says. Invariants: a call that
// fails, and every call that stores nothing, leaves the repeat objects as
// they were; a successful operation changes only the object of its kind; no
// block is kept but those the objects hold; a call refused with status 1
// writes nothing; nothing but the destination's pixel bytes is ever written.
#include <algorithm>

#include "FuzzSupport.h"
#include "OperationInput.h"

namespace {

// The pixel bytes at the end of the input, repeated with a twist when they
// run out, and a fixed pattern when there are none.
class PixelSource {
public:
    PixelSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Next() {
        const size_t i = at_++;
        if (size_ == 0) return static_cast<uint8_t>(i * 73 + 41);
        return static_cast<uint8_t>(data_[i % size_] ^ static_cast<uint8_t>((i / size_) * 29));
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

struct Buffer {
    TImageInfo Info{};
    std::vector<uint8_t> Bytes;
    int64_t PixelBytesPerRow = 0;
    int64_t Rows = 0;
};

// Heights of tall images: every row starts at Bits, so only one row is held.
// The tallest keeps a layer of the image (4 or 8 bytes a row) below 1 GiB.
constexpr int32_t kTallHeights[] = {65537, (1 << 24) + 3, (1 << 27) - 1};

bool IsTall(const TImageInfo &i) {
    return i.Height > 40;
}

// An image whose buffer is exactly as large as its geometry says, when the
// geometry has pixels at all; a small stray buffer otherwise, which the
// library must not read.
Buffer MakeImage(const fuzz::ImageShape &shape, PixelSource &pixels) {
    Buffer b;
    TImageInfo &i = b.Info;
    i.Width = fuzz::Fit(shape.Width, -2, 40);
    i.Height = fuzz::Fit(shape.Height, -2, 40);
    i.BytesPerPixel = fuzz::Fit(shape.BytesPerPixel, -1, 8);
    i.Orientation = shape.Orientation;
    if ((shape.Tall & 1) != 0) {
        i.Height = kTallHeights[shape.TallPick % 3];
        if (i.Orientation == 0 || i.Orientation == 1) i.Orientation = 2;
    }
    const int64_t row = static_cast<int64_t>(std::max(i.Width, 0)) * std::max(i.BytesPerPixel, 0);
    i.RowStride = static_cast<int32_t>(row + fuzz::Fit(shape.Padding, 0, 7));
    b.PixelBytesPerRow = row;
    b.Rows = (i.Orientation == 0 || i.Orientation == 1) ? std::max(i.Height, 0) : 1;
    const bool sized = i.Width >= 1 && i.Height >= 1 && i.BytesPerPixel >= 1;
    b.Bytes.resize(sized ? static_cast<size_t>(i.RowStride * b.Rows) : 8);
    for (auto &byte : b.Bytes) byte = pixels.Next();
    i.Bits = (shape.NilBits & 1) != 0 ? nullptr : b.Bytes.data();
    return b;
}

// Region patterns by seed: scattered pixels, none, all, or a left part.
struct Pattern {
    TRegion Region;
    uint32_t Seed;
};

int32_t PatternContains(void *context, int32_t x, int32_t y) {
    const uint32_t s = static_cast<Pattern *>(context)->Seed;
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    switch (s % 4) {
        case 0:
            return ((ux * 7u + uy * 13u + s) % 5u) != 0;
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return x < static_cast<int32_t>((s / 4) % 16);
    }
}

class Regions {
public:
    TRegionHandle Make(uint32_t seed) {
        if (seed == 0 || used_ == 5) return nullptr;
        Pattern &p = items_[used_++];
        p.Seed = seed;
        p.Region = TRegion{&PatternContains, &p};
        return &p.Region;
    }

private:
    Pattern items_[5];
    int used_ = 0;
};

int progressCalls = 0;
int cancelAt = 0;

int32_t TTR_CALL Progress(double done) {
    fuzz::Require(done > 0.0 && done <= 1.0, "progress lies in (0, 1]");
    return ++progressCalls == cancelAt ? 0 : 1;
}

// Padding bytes at the end of every row, and every byte of a buffer that is
// not the destination, keep their values.
void CheckOutside(const Buffer &shape, const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                  bool destination) {
    const int64_t stride = shape.Info.RowStride > 0 ? shape.Info.RowStride : 1;
    for (size_t i = 0; i < after.size(); ++i) {
        const auto at = static_cast<int64_t>(i);
        const bool pixelByte =
            destination && at % stride < shape.PixelBytesPerRow && at / stride < shape.Rows;
        if (!pixelByte) fuzz::Require(after[i] == before[i], "a byte outside the destination pixels changed");
    }
}

bool ValidGeometry(const TImageInfo &i) {
    return (i.BytesPerPixel == 3 || i.BytesPerPixel == 4) && i.Width >= 1 && i.Height >= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::OperationInput in{};
    std::memcpy(&in, data, std::min(size, sizeof in));
    const uint8_t *rest = data + std::min(size, sizeof in);
    const size_t restSize = size - std::min(size, sizeof in);
    const size_t blockBytes = std::min<size_t>(in.BlockBytes, restSize);
    std::vector<uint8_t> block(rest, rest + blockBytes);
    PixelSource pixels(rest + blockBytes, restSize - blockBytes);

    fuzz::StandardState();
    TTRSetCurve(&in.Curve);
    const uint8_t call = in.Call % 4;
    const uint32_t kind = in.Kind % 8u;

    Regions regions;
    Buffer image = MakeImage(in.Image, pixels);
    Buffer analysis = MakeImage(in.Analysis, pixels);
    Buffer sampleImages[2] = {MakeImage(in.SampleImages[0], pixels), MakeImage(in.SampleImages[1], pixels)};
    std::vector<uint8_t> dest(image.Bytes.size());
    for (auto &byte : dest) byte = pixels.Next();
    const bool inPlace = (in.InPlace & 1) != 0;
    void *destBits = (in.NilDest & 1) != 0 ? nullptr : inPlace ? image.Info.Bits : dest.data();

    TSampleArea samples[4];
    for (int i = 0; i < 4; ++i) {
        const fuzz::SampleFields &s = in.Samples[i];
        const int32_t which = fuzz::Fit(s.Image, 0, 2);
        const TImageInfo &from = which == 2 ? image.Info : sampleImages[which].Info;
        samples[i] = TSampleArea{fuzz::Edge(s.Left, from.Width),
                                 fuzz::Edge(s.Top, from.Height),
                                 fuzz::Edge(s.Right, from.Width),
                                 fuzz::Edge(s.Bottom, from.Height),
                                 regions.Make(s.Region),
                                 from,
                                 s.Tolerance};
    }
    const int32_t sampleCount = fuzz::Fit(in.SampleCount, -2, 4);
    const TSampleArea *sampleArray = (in.NilSamples & 1) != 0 ? nullptr : samples;
    const int32_t areaCount = fuzz::Fit(in.AreaCount, -2, 6);
    const int32_t width = image.Info.Width, height = image.Info.Height;
    TReferenceArea areaFields[6];
    for (int i = 0; i < 6; ++i) {
        const TReferenceArea &a = in.Areas[i];
        areaFields[i] = TReferenceArea{fuzz::Edge(a.Left, width),
                                       fuzz::Edge(a.Top, height),
                                       fuzz::Edge(a.Right, width),
                                       fuzz::Edge(a.Bottom, height),
                                       a.Reserved1,
                                       a.Kind,
                                       a.Reserved2};
    }
    const TReferenceArea *areas = (in.NilAreas & 1) != 0 ? nullptr : areaFields;
    const TClipArea clip{fuzz::Edge(in.Area.Left, width), fuzz::Edge(in.Area.Top, height),
                         fuzz::Edge(in.Area.Right, width), fuzz::Edge(in.Area.Bottom, height),
                         regions.Make(in.Area.Region)};
    const TClipArea *area = (in.UseArea & 1) != 0 ? &clip : nullptr;
    const TRect rectFields{fuzz::Edge(in.Rect.Left, width), fuzz::Edge(in.Rect.Top, height),
                           fuzz::Edge(in.Rect.Right, width), fuzz::Edge(in.Rect.Bottom, height)};
    const TRect *rect = (in.UseRect & 1) != 0 ? &rectFields : nullptr;
    int32_t mode = in.Mode;

    // Tall images cost one row of memory, and the work stays small where the
    // calls are confined: the measurements of mean colours count one row for
    // all; searches, sample statistics and the JPEG split see only their
    // rectangles; the table and transformation passes report every row and
    // are cancelled within three. Calls that would visit every row without
    // reporting (whole-image extremes, previews, the corrections' analysis)
    // are not made on them.
    constexpr int64_t kConfined = 1 << 16;
    const auto small = [&](const TImageInfo &i, int32_t l, int32_t t, int32_t r, int32_t b) {
        return fuzz::PixelsInside(l, t, r, b, i.Width, i.Height) <= kConfined;
    };
    bool anyTall = IsTall(image.Info) || IsTall(analysis.Info);
    for (int i = 0; i < sampleCount && sampleArray != nullptr; ++i) {
        const TSampleArea &s = samples[i];
        if (IsTall(s.Image)) {
            anyTall = true;
            if (!small(s.Image, s.Left, s.Top, s.Right, s.Bottom)) return 0;
        }
    }
    if (anyTall) {
        if (call == fuzz::kPreview || (call == fuzz::kOperation && kind <= ioLayerCorrection)) return 0;
        if (IsTall(image.Info)) {
            const bool searches = (call == fuzz::kOperation && kind <= ioLayerJpegFilter) ||
                                  (call == fuzz::kRepetition && kind >= ioLayerCorrection);
            if (area != nullptr && !small(image.Info, clip.Left, clip.Top, clip.Right, clip.Bottom)) return 0;
            if (searches && area == nullptr) return 0;
            if (rect == nullptr || !small(image.Info, rect->Left, rect->Top, rect->Right, rect->Bottom))
                mode = 3;  // the mean colour, one row counted for all
            in.CancelAt = static_cast<uint32_t>(fuzz::Fit(static_cast<int32_t>(in.CancelAt), 1, 3));
        }
    }
    TOperationValue value = in.Value;
    if (kind == ioLayerJpegFilter) value.Passes = fuzz::Fit(value.Passes, -1, fuzz::kMaxPasses);

    if (call == fuzz::kRepetition && blockBytes > 4) {
        // A stored processing of the input's own; a refused one empties its object.
        uint32_t blockKind = 0;
        std::memcpy(&blockKind, block.data(), 4);
        if (blockKind == ioLayerJpegFilter && blockBytes >= 8) {
            int32_t passes = 0;
            std::memcpy(&passes, block.data() + 4, 4);
            passes = fuzz::Fit(passes, -1, fuzz::kMaxPasses);
            std::memcpy(block.data() + 4, &passes, 4);
        }
        uint32_t read = 0;
        TTRSetLastProcessing(&read, block.data(), static_cast<int32_t>(blockBytes));
    }

    const auto before = fuzz::Snapshot();
    const std::vector<uint8_t> imageBefore = image.Bytes;
    const std::vector<uint8_t> destBefore = dest;
    const long live = tintora::platform::LiveBlocks();
    progressCalls = 0;
    cancelAt = static_cast<int>(fuzz::Fit(static_cast<int32_t>(in.CancelAt), 0, 48));
    tintora::platform::FailAllocationAt(fuzz::Fit(static_cast<int32_t>(in.FailAt), 0, 12));

    int32_t status = 0;
    bool stores = false;
    bool writes = true;
    if (call == fuzz::kOperation && kind <= ioLayerCorrection) {
        TCorrectionParams p{};
        p.Size = 96;
        p.Image = image.Info;
        p.DestBits = destBits;
        p.AutoDetect = in.AutoDetect;
        p.Areas = areas;
        p.AreaCount = areaCount;
        p.WhiteMode = in.WhiteMode;
        p.BlackMode = in.BlackMode;
        p.WhiteTarget = in.WhiteTarget;
        p.BlackTarget = in.BlackTarget;
        p.WhiteTargetMode = in.WhiteTargetMode;
        p.BlackTargetMode = in.BlackTargetMode;
        p.MidTarget = in.MidTarget;
        p.MidTargetMode = in.MidTargetMode;
        p.Samples = sampleArray;
        p.SampleCount = sampleCount;
        p.Area = area;
        p.Gamma = in.Gamma;
        status = TTRDoImageOperation(kind, &p, &Progress);
        stores = true;
    } else if (call == fuzz::kOperation && kind <= ioLayerJpegFilter) {
        TLayerOperationParams p{48, image.Info, destBits, sampleArray, sampleCount, area, value};
        status = TTRDoImageOperation(kind, &p, &Progress);
        stores = true;
    } else if (call == fuzz::kOperation || call == fuzz::kExtraction) {
        writes = false;
        TReferencePixelParams p{44, image.Info, rect, mode, in.White, {}};
        status = TTRDoImageOperation(call == fuzz::kOperation ? kind : ioReferencePixel, &p, &Progress);
        fuzz::Require(progressCalls == 0, "the reference pixel reports no progress");
        if (call == fuzz::kExtraction) {
            TAreaColorParams c{36, image.Info, rect, {}};
            const int32_t s1 = TTRExtractImageColor(&c);
            TAreasColorParams r{40, image.Info, areas, areaCount, {}};
            const int32_t s2 = TTRExtractImageRegionsColor(&r);
            fuzz::Require(s1 == status && s2 == status, "the three measurements refuse the same images");
        }
        fuzz::Require(status == 0 || status == 1, "measurements give 0 or 1");
    } else if (call == fuzz::kPreview) {
        TPreviewParams p{};
        p.Size = 120;
        p.AnalysisImage = analysis.Info;
        p.Image = image.Info;
        p.DestBits = destBits;
        p.AutoDetect = in.AutoDetect;
        p.Areas = areas;
        p.AreaCount = areaCount;
        p.WhiteMode = in.WhiteMode;
        p.BlackMode = in.BlackMode;
        p.WhiteTarget = in.WhiteTarget;
        p.BlackTarget = in.BlackTarget;
        p.WhiteTargetMode = in.WhiteTargetMode;
        p.BlackTargetMode = in.BlackTargetMode;
        p.MidTarget = in.MidTarget;
        p.MidTargetMode = in.MidTargetMode;
        p.Samples = sampleArray;
        p.SampleCount = sampleCount;
        p.Area = area;
        p.Gamma = in.Gamma;
        status = TTRDoImageOperationPreview(kind, &p);
        fuzz::Require(status >= 0 && status <= 2, "previews give 0, 1 or 2");
    } else {
        const TRepeatParams p{36, image.Info, destBits, area};
        status = TTRDoRepeatedImageOperation(kind, &p, &Progress);
        fuzz::Require(status >= 0 && status <= 4, "repetitions give 0 to 4");
    }
    tintora::platform::FailAllocationAt(0);
    // Shows what a seed or a crashing input does: TINTORA_FUZZ_TRACE=1.
    static const bool trace = std::getenv("TINTORA_FUZZ_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "call %u kind %u: status %d after %d progress calls\n", call, kind, status,
                     progressCalls);
    fuzz::Require((status >= 0 && status <= 3) || (call == fuzz::kRepetition && status == 4),
                  "statuses of the image calls");
    if (status == 3)
        fuzz::Require(cancelAt != 0 && progressCalls == cancelAt, "3 only when the callback cancels");

    const auto after = fuzz::Snapshot();
    fuzz::Require(tintora::platform::LiveBlocks() - live ==
                      fuzz::HeldRangeBlocks(after) - fuzz::HeldRangeBlocks(before),
                  "only the blocks the objects hold stay allocated");
    if (!stores || status != 0) {
        fuzz::Require(before == after, "a failed or non-storing call changed a repeat object");
    } else {
        fuzz::Require(TTRIsRepeatedOperationAvailable(kind) == -1, "a successful operation is available");
        for (uint32_t k = 0; k < 6; ++k)
            if (k != kind) fuzz::Require(before[k] == after[k], "an operation changed another kind's object");
    }

    const bool written = writes && status != 1 && destBits != nullptr;
    if (!inPlace) CheckOutside(image, imageBefore, image.Bytes, false);
    if (destBits != nullptr) {
        CheckOutside(image, inPlace ? imageBefore : destBefore, inPlace ? image.Bytes : dest,
                     written && ValidGeometry(image.Info) && image.Info.Bits != nullptr);
    }
    return 0;
}
