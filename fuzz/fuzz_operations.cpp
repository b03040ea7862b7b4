// Every operation kind, preview and repetition with fuzzed records over
// buffers that match the fuzzed geometry. A call that fails leaves the repeat
// objects as they were; previews, repetitions and extraction never change
// them; nothing but the destination's pixel bytes is ever written.
#include <cmath>
#include <limits>
#include <memory>

#include "FuzzSupport.h"

namespace {

struct Buffer {
    TImageInfo Info{};
    std::vector<uint8_t> Bytes;
    int64_t PixelBytesPerRow = 0;
    int64_t Rows = 0;
};

bool ValidGeometry(const TImageInfo &i) {
    return (i.BytesPerPixel == 3 || i.BytesPerPixel == 4) && i.Width >= 1 && i.Height >= 1;
}

// An image whose buffer is exactly as large as its geometry says, when the
// geometry is one the library processes; a small stray buffer otherwise.
Buffer MakeImage(fuzz::Reader &in, bool anyByteCount) {
    Buffer b;
    TImageInfo &i = b.Info;
    i.Width = in.Range(-2, 40);
    i.Height = in.Range(-2, 40);
    const int32_t bppChoice = in.Range(0, 7);
    i.BytesPerPixel = bppChoice < 3 ? 3 : bppChoice < 6 ? 4 : (anyByteCount ? in.Range(-1, 6) : in.Range(-1, 8));
    i.Orientation = in.Range(0, 3) == 3 ? in.Take<int32_t>() : in.Range(0, 1);
    const int32_t bpp = i.BytesPerPixel > 0 ? i.BytesPerPixel : 0;
    const int64_t row = static_cast<int64_t>(i.Width > 0 ? i.Width : 0) * bpp;
    i.RowStride = static_cast<int32_t>(row + in.Range(0, 3) * 4 + in.Range(0, 3));
    b.PixelBytesPerRow = row;
    b.Rows = (i.Orientation == 0 || i.Orientation == 1) ? (i.Height > 0 ? i.Height : 0) : 1;
    const bool sized = i.Width >= 1 && i.Height >= 1 && bpp >= 1;
    b.Bytes.resize(sized ? static_cast<size_t>(i.RowStride * b.Rows) : 8);
    for (auto &byte : b.Bytes) byte = in.Take<uint8_t>();
    if (in.Range(0, 15) == 0) {
        i.Bits = nullptr;
    } else {
        i.Bits = b.Bytes.data();
    }
    return b;
}

int32_t Coordinate(fuzz::Reader &in, int32_t extent) {
    switch (in.Range(0, 7)) {
    case 0:
        return in.Take<int32_t>();
    case 1:
        return -in.Range(0, 5);
    default:
        return in.Range(0, extent + 2);
    }
}

struct Pattern {
    TRegion Region;
    uint32_t Seed;
};

int32_t PatternContains(void *context, int32_t x, int32_t y) {
    const uint32_t s = static_cast<Pattern *>(context)->Seed;
    if (s == 0) return 0;
    return ((static_cast<uint32_t>(x) * 7u + static_cast<uint32_t>(y) * 13u + s) % 5u) != 0;
}

struct Regions {
    Pattern Items[4];
    int Used = 0;
    TRegionHandle Make(fuzz::Reader &in) {
        if (Used == 4 || in.Range(0, 2) != 0) return nullptr;
        Pattern &p = Items[Used++];
        p.Seed = in.Range(0, 3);
        p.Region = TRegion{&PatternContains, &p};
        return &p.Region;
    }
};

TPixelBytes Pixel(fuzz::Reader &in) { return in.Take<TPixelBytes>(); }

double Gamma(fuzz::Reader &in) {
    const double table[] = {1.0, 1.0, 0.5, 2.0, 1.5, 0.0, -1.0, 1.00000001,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e300, 1e-300};
    const int32_t c = in.Range(0, 12);
    return c < 12 ? table[c] : in.Take<double>();
}

void CheckOutside(const Buffer &before, const TImageInfo &info, const std::vector<uint8_t> &after,
                  bool destination) {
    // Padding bytes at the end of every row, and every byte of a source that
    // is not also the destination, keep their values.
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t inRow = info.RowStride > 0 ? static_cast<int64_t>(i) % info.RowStride : 0;
        const bool pixelByte = destination && inRow < before.PixelBytesPerRow &&
                               static_cast<int64_t>(i) / (info.RowStride > 0 ? info.RowStride : 1) < before.Rows;
        if (!pixelByte) fuzz::Require(after[i] == before.Bytes[i], "a byte outside the destination pixels changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const int32_t call = in.Range(0, 2);       // operation, preview, repetition
    const uint32_t kind = static_cast<uint32_t>(in.Range(0, 7));

    TCurveSetting curve{static_cast<uint32_t>(in.Range(0, 6)), in.Range(0, 3) == 0 ? in.Take<float>()
                                                                                  : in.Range(0, 100) / 100.0f};
    TTRSetCurve(&curve);

    Regions regions;
    Buffer image = MakeImage(in, false);
    Buffer analysis = MakeImage(in, false);
    const bool inPlace = in.Bool();
    std::vector<uint8_t> dest = image.Bytes;
    for (auto &byte : dest) byte = in.Take<uint8_t>();
    void *destBits = in.Range(0, 15) == 0 ? nullptr : inPlace ? image.Info.Bits : dest.data();
    const Buffer imageBefore = image;
    Buffer destBefore = image;
    destBefore.Bytes = inPlace ? image.Bytes : dest;

    TReferenceArea areas[6];
    const int32_t areaCount = in.Range(0, 6);
    for (auto &a : areas) {
        a.Left = Coordinate(in, image.Info.Width);
        a.Top = Coordinate(in, image.Info.Height);
        a.Right = Coordinate(in, image.Info.Width);
        a.Bottom = Coordinate(in, image.Info.Height);
        a.Reserved1 = a.Reserved2 = 0;
        a.Kind = in.Range(0, 4);
    }
    Buffer sampleImages[2] = {MakeImage(in, true), MakeImage(in, true)};
    TSampleArea samples[4];
    for (auto &s : samples) {
        const int32_t which = in.Range(0, 2);
        s.Image = which == 2 ? image.Info : sampleImages[which].Info;
        s.Left = Coordinate(in, s.Image.Width);
        s.Top = Coordinate(in, s.Image.Height);
        s.Right = Coordinate(in, s.Image.Width);
        s.Bottom = Coordinate(in, s.Image.Height);
        s.Region = regions.Make(in);
        s.Tolerance = in.Range(0, 7) == 0 ? in.Take<int32_t>() : in.Range(0, 100);
    }
    int32_t sampleCount = in.Range(0, 9) == 0 ? in.Range(-3, 0) : in.Range(1, 4);
    const TSampleArea *sampleArray = in.Range(0, 15) == 0 ? nullptr : samples;
    TClipArea clip{Coordinate(in, image.Info.Width), Coordinate(in, image.Info.Height),
                   Coordinate(in, image.Info.Width), Coordinate(in, image.Info.Height), regions.Make(in)};
    const TClipArea *area = in.Bool() ? &clip : nullptr;
    TRect rect{Coordinate(in, image.Info.Width), Coordinate(in, image.Info.Height),
               Coordinate(in, image.Info.Width), Coordinate(in, image.Info.Height)};
    const TRect *rectPtr = in.Bool() ? &rect : nullptr;

    const auto before = fuzz::Snapshot();
    int32_t status = 0;
    bool stores = false;
    if (call == 0 && kind <= 1) {
        TCorrectionParams p{};
        p.Size = 96;
        p.Image = image.Info;
        p.DestBits = destBits;
        p.AutoDetect = in.Take<int32_t>();
        p.Areas = in.Range(0, 7) == 0 ? nullptr : areas;
        p.AreaCount = in.Range(0, 7) == 0 ? in.Take<int32_t>() % 8 : areaCount;
        if (p.Areas == nullptr && p.AreaCount > 0) p.AreaCount = 0;
        p.WhiteMode = in.Range(-1, 6);
        p.BlackMode = in.Range(-1, 6);
        p.WhiteTarget = Pixel(in);
        p.BlackTarget = Pixel(in);
        p.WhiteTargetMode = in.Range(-1, 4);
        p.BlackTargetMode = in.Range(-1, 4);
        p.MidTarget = Pixel(in);
        p.MidTargetMode = in.Range(-1, 4);
        p.Samples = sampleArray;
        p.SampleCount = sampleCount;
        p.Area = area;
        p.Gamma = Gamma(in);
        status = TTRDoImageOperation(kind, &p, nullptr);
        stores = true;
    } else if (call == 0 && kind <= 5) {
        TLayerOperationParams p{};
        p.Size = 48;
        p.Image = image.Info;
        p.DestBits = destBits;
        p.Samples = sampleArray;
        p.SampleCount = sampleCount;
        p.Area = area;
        p.Value.Color = Pixel(in);
        if (kind == 5) p.Value.Passes = in.Range(-1, 3);
        status = TTRDoImageOperation(kind, &p, nullptr);
        stores = true;
    } else if (call == 0) {
        TReferencePixelParams p{};
        p.Size = 44;
        p.Image = image.Info;
        p.Rect = rectPtr;
        p.Mode = in.Range(-1, 6);
        p.White = in.Take<int32_t>();
        status = TTRDoImageOperation(kind, &p, nullptr);
        TAreaColorParams c{36, image.Info, rectPtr, {}};
        status |= TTRExtractImageColor(&c);
        TAreasColorParams r{40, image.Info, areas, areaCount, {}};
        status |= TTRExtractImageRegionsColor(&r);
    } else if (call == 1) {
        TPreviewParams p{};
        p.Size = 120;
        p.AnalysisImage = analysis.Info;
        p.Image = image.Info;
        p.DestBits = destBits;
        p.AutoDetect = in.Take<int32_t>();
        p.Areas = areas;
        p.AreaCount = areaCount;
        p.WhiteMode = in.Range(-1, 6);
        p.BlackMode = in.Range(-1, 6);
        p.WhiteTarget = Pixel(in);
        p.BlackTarget = Pixel(in);
        p.WhiteTargetMode = in.Range(-1, 4);
        p.BlackTargetMode = in.Range(-1, 4);
        p.MidTarget = Pixel(in);
        p.MidTargetMode = in.Range(-1, 4);
        p.Samples = sampleArray;
        p.SampleCount = sampleCount;
        p.Area = area;
        p.Gamma = Gamma(in);
        status = TTRDoImageOperationPreview(kind, &p);
    } else {
        TRepeatParams p{36, image.Info, destBits, area};
        status = TTRDoRepeatedImageOperation(kind, &p, nullptr);
    }
    const auto after = fuzz::Snapshot();
    if (!stores || status != 0) fuzz::Require(before == after, "a failed or non-storing call changed a repeat object");

    if (!inPlace) CheckOutside(imageBefore, image.Info, image.Bytes, false);
    if (destBits != nullptr)
        CheckOutside(destBefore, image.Info, inPlace ? image.Bytes : dest,
                     ValidGeometry(image.Info) && image.Info.Bits != nullptr && status != 1);
    return 0;
}
