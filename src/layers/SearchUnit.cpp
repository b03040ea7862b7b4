#include "layers/SearchUnit.h"

#include <algorithm>
#include <cmath>

#include "apply/CpuPath.h"
#include "apply/VectorTables.h"
#include "common/Bands.h"
#include "common/Extended.h"
#include "common/ImageGeometry.h"
#include "common/Progress.h"
#include "layers/ColorCube.h"
#include "layers/RatioTable.h"
#include "platform/Platform.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

// An image whose pixels can be addressed at all: a buffer, at least one pixel
// and a row that fits the address arithmetic. Sample images may have more
// than four bytes per pixel; only the first three are read.
bool Readable(const TImageInfo &image) {
    return image.Bits != nullptr && image.Width >= 1 && image.Height >= 1 && image.BytesPerPixel >= 3 &&
           static_cast<int64_t>(image.Width) * image.BytesPerPixel <= INT32_MAX;
}

// Without short-circuits: on photographs and noise alike the outcome of each
// comparison is unpredictable, and branches on it cost more than the tests.
inline bool Matches(const TColorRange &range, uint16_t rg, uint16_t bg, uint8_t max) {
    return (range.LowRG <= rg) & (rg <= range.HighRG) & (range.LowBG <= bg) & (bg <= range.HighBG) &
           (range.LowMax <= max) & (max <= range.HighMax);
}

inline bool MatchesAny(const TColorRange *ranges, int32_t count, const uint8_t *p) {
    const uint16_t rg = RatioTable[p[2]][p[1]];
    const uint16_t bg = RatioTable[p[0]][p[1]];
    const uint8_t max = MaxOf3(p);
    for (int32_t k = 0; k < count; ++k)
        if (Matches(ranges[k], rg, bg, max)) return true;
    return false;
}

// Whole blocks of eight pixels tested at once, for a row without a region:
// the pixels done, from the start, each block's layer byte written.
struct TNoBlocks {
    int32_t operator()(const uint8_t *, int32_t, uint8_t *, std::ptrdiff_t) const { return 0; }
};

// One row of the search, specialised by pixel size and by whether a region
// is tested. The layer starts zero and this is its only writer, so bits are
// gathered a byte at a time, and whole bytes of pixels are tested without
// asking where a byte ends. left <= right, and the loops compare what is
// left of the row rather than form x + 8, which a row ending near 2^31
// would overflow. ahead: the distance to the next row in picture order,
// whose lines are asked for while this one is tested (bottom-up rows run
// downwards in memory, where the processor's prefetchers do not follow).
template <int Bpp, bool WithRegion, typename Test, typename Blocks>
void ScanRow(const uint8_t *p, int32_t left, int32_t right, int32_t y, TRegionHandle region,
             uint8_t *layerRow, const Test &test, const Blocks &blocks, std::ptrdiff_t ahead) {
    auto hit = [&](const uint8_t *pixel, int32_t x) {
        if constexpr (WithRegion)
            return platform::RegionContains(region, x, y) && test(pixel);
        else
            return test(pixel);
    };
    int32_t x = left;
    uint32_t acc = 0;
    for (; x < right && (x & 7) != 0; ++x, p += Bpp) acc |= static_cast<uint32_t>(hit(p, x)) << (7 - (x & 7));
    if (acc != 0) layerRow[(x - 1) >> 3] |= static_cast<uint8_t>(acc);
    if constexpr (!WithRegion) {
        const int32_t done = blocks(p, right - x, layerRow + (x >> 3), ahead);
        x += done;
        p += static_cast<std::ptrdiff_t>(done) * Bpp;
    }
    for (; right - x >= 8; x += 8, p += 8 * Bpp) {
        __builtin_prefetch(p + ahead);
        acc = 0;
        for (int j = 0; j < 8; ++j) acc |= static_cast<uint32_t>(hit(p + j * Bpp, x + j)) << (7 - j);
        layerRow[x >> 3] = static_cast<uint8_t>(acc);
    }
    acc = 0;
    for (int32_t j = 0; j < right - x; ++j) acc |= static_cast<uint32_t>(hit(p + j * Bpp, x + j)) << (7 - j);
    if (x < right) layerRow[x >> 3] |= static_cast<uint8_t>(acc);
}

// The distance from row y of the rectangle to its next row, 0 for its last.
std::ptrdiff_t NextRowOf(const TImageInfo &image, const TRect &r, int32_t y) {
    return y + 1 < r.Bottom ? NextRowDistance(image.Height, image.RowStride, image.Orientation, y) : 0;
}

template <int Bpp, bool WithRegion, typename Test, typename Blocks>
Status ScanRect(const TImageInfo &image, const TRect &r, TRegionHandle region, TProgressCallback progress,
                TLayerBitmap &layer, const Test &test, const Blocks &blocks, int32_t threads) {
    const int32_t rows = r.Bottom - r.Top;
    if constexpr (WithRegion) {
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            ScanRow<Bpp, WithRegion>(RectRowAt(image, r, y), r.Left, r.Right, y, region,
                                     layer.Bits + static_cast<std::ptrdiff_t>(y) * layer.RowBytes, test,
                                     blocks, NextRowOf(image, r, y));
            if (!ReportRows(progress, y - r.Top + 1, rows)) return Status::Cancelled;
        }
        return Status::Ok;
    } else {
        // Each row writes its own layer row only. Testing a pixel costs
        // about eight times what mapping its bytes through tables does: a
        // row weighs that much more when the bands are counted.
        return RunBands(rows, int64_t{r.Right - r.Left} * Bpp * 8, threads, TProgress(progress),
                        [&](int32_t first, int32_t count) {
                            for (int32_t y = r.Top + first; y < r.Top + first + count; ++y)
                                ScanRow<Bpp, false>(
                                    RectRowAt(image, r, y), r.Left, r.Right, y, region,
                                    layer.Bits + static_cast<std::ptrdiff_t>(y) * layer.RowBytes, test,
                                    blocks, NextRowOf(image, r, y));
                        });
    }
}

// The searched image has 3 or 4 bytes per pixel (checked at the start).
// blocks3 and blocks4 test whole blocks of the pixel size.
template <typename Test, typename Blocks3 = TNoBlocks, typename Blocks4 = TNoBlocks>
Status Scan(const TImageInfo &image, const TRect &r, TRegionHandle region, TProgressCallback progress,
            TLayerBitmap &layer, const Test &test, int32_t threads, const Blocks3 &blocks3 = {},
            const Blocks4 &blocks4 = {}) {
    if (region != nullptr)
        return image.BytesPerPixel == 3
                   ? ScanRect<3, true>(image, r, region, progress, layer, test, blocks3, 1)
                   : ScanRect<4, true>(image, r, region, progress, layer, test, blocks4, 1);
    return image.BytesPerPixel == 3
               ? ScanRect<3, false>(image, r, region, progress, layer, test, blocks3, threads)
               : ScanRect<4, false>(image, r, region, progress, layer, test, blocks4, threads);
}

// Whether building the colour cube and testing one bit per pixel costs less
// than testing the ranges directly. Measured on x86-64: the build takes about
// 0.3 ms plus 4 us per range, a cube lookup about 2.6 ns per pixel, and the
// direct test about 1 ns plus 2 ns per range tested; ranges are assumed
// tested to the end, as they are for the pixels outside the layer.
bool CubePays(const TRect &r, int32_t count) {
    const int64_t pixels = RectPixels(r);
    const int64_t build = 300000 + int64_t{4000} * count;  // ns
    // 10 x build < pixels x (20 x count - 16), divided so that nothing overflows.
    return 10 * build / (20 * static_cast<int64_t>(count) - 16) < pixels;
}

// The start of every search: no ranges, or an image that cannot be searched,
// give 1; then the layer is allocated zero-filled.
Status StartSearch(const TImageInfo &image, const TColorRange *ranges, int32_t count, TLayerBitmap &layer) {
    layer = TLayerBitmap{};
    if (ranges == nullptr || count <= 0) return Status::BadArgument;
    if (!ReadableImage(image)) return Status::BadArgument;
    if (!AllocLayer(image.Width, image.Height, layer)) return Status::NoMemory;
    return Status::Ok;
}

}  // namespace

void SampleStatistics(const TImageInfo &image, const TSampleArea &sample, TSampleStats &stats) {
    stats = TSampleStats{};
    if (image.BytesPerPixel <= 2) return;
    stats.MinRG = stats.MinBG = 255.0f;
    stats.MaxRG = stats.MaxBG = 0.0f;
    stats.MinMax = 255;
    stats.MaxMax = 0;
    if (Readable(image)) {
        TRect r = ClipRect(sample.Left, sample.Top, sample.Right, sample.Bottom, image.Width, image.Height);
        // Rows that all start at Bits hold the same pixels: without a region
        // one of them gives the whole rectangle's extremes.
        if (!RowsStored(image.Orientation) && sample.Region == nullptr && r.Bottom > r.Top)
            r.Bottom = r.Top + 1;
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const uint8_t *p = RectRowAt(image, r, y);
            for (int32_t x = r.Left; x < r.Right; ++x, p += image.BytesPerPixel) {
                if (sample.Region != nullptr && !platform::RegionContains(sample.Region, x, y)) continue;
                const uint8_t green = p[1] == 0 ? 1 : p[1];
                // The ratios are single precision.
                const float red = static_cast<float>(p[2]) / static_cast<float>(green);
                const float blue = static_cast<float>(p[0]) / static_cast<float>(green);
                const uint8_t max = MaxOf3(p);
                stats.MinRG = std::min(stats.MinRG, red);
                stats.MaxRG = std::max(stats.MaxRG, red);
                stats.MinBG = std::min(stats.MinBG, blue);
                stats.MaxBG = std::max(stats.MaxBG, blue);
                stats.MinMax = std::min(stats.MinMax, max);
                stats.MaxMax = std::max<uint16_t>(stats.MaxMax, max);
            }
        }
    }
    // A sample of one colour still gets intervals of some width.
    if (stats.MinRG == stats.MaxRG) stats.MaxRG += 1.0f;
    if (stats.MinBG == stats.MaxBG) stats.MaxBG += 1.0f;
    if (stats.MinMax == stats.MaxMax) stats.MaxMax += 1;
}

namespace {

// Rounded half to even in extended precision and held to what a 16-bit
// bound can take, so a tolerance outside 0..100 never wraps a bound.
uint16_t Bound(Extended v) {
    const Extended rounded = extended::Rint(v);
    if (!(rounded > 0.0L)) return 0;
    if (rounded > 65535.0L) return 65535;
    // A whole number up to 65535 is exact in double; converting from there
    // spares the x87 integer store and its rounding-mode switch.
    return static_cast<uint16_t>(static_cast<double>(rounded));
}

void Order(uint16_t &low, uint16_t high) {
    if (high < low) low = high;
}

}  // namespace

void WidenRange(const TSampleStats &stats, int32_t tolerance, TColorRange &range) {
    // The widening is formed in extended precision with extended constants.
    const Extended f = static_cast<Extended>(tolerance) / 100.0L;
    const Extended below = 1.0L - f;
    const Extended above = 1.0L + f;
    range.LowRG = Bound(below * static_cast<Extended>(stats.MinRG) * 100.0L);
    range.HighRG = Bound(above * static_cast<Extended>(stats.MaxRG) * 100.0L);
    range.LowBG = Bound(below * static_cast<Extended>(stats.MinBG) * 100.0L);
    range.HighBG = Bound(above * static_cast<Extended>(stats.MaxBG) * 100.0L);
    range.LowMax = Bound(below * static_cast<Extended>(stats.MinMax));
    range.HighMax = Bound(above * static_cast<Extended>(stats.MaxMax));
    Order(range.LowRG, range.HighRG);
    Order(range.LowBG, range.HighBG);
    Order(range.LowMax, range.HighMax);
}

TColorRange *MakeColorRanges(const TSampleArea *samples, int32_t count) {
    if (samples == nullptr || count <= 0) return nullptr;
    auto *ranges = static_cast<TColorRange *>(
        platform::AllocBlock(static_cast<uint64_t>(count) * sizeof(TColorRange), false));
    if (ranges == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        TSampleStats stats;
        SampleStatistics(samples[i].Image, samples[i], stats);
        WidenRange(stats, samples[i].Tolerance, ranges[i]);
    }
    return ranges;
}

void FreeRanges(TColorRange *&ranges) {
    platform::FreeBlock(ranges);
    ranges = nullptr;
}

Status SearchLayerUsing(SearchMethod method, const TImageInfo &image, const TClipArea *area,
                        const TColorRange *ranges, TProgressCallback progress, TLayerBitmap &layer,
                        int32_t count, TColorCube *kept, int32_t threads) {
    const Status start = StartSearch(image, ranges, count, layer);
    if (start != Status::Ok) return start;
    const TRect r = ClipRect(area, image.Width, image.Height);
    const TRegionHandle region = area != nullptr ? area->Region : nullptr;
    // A rectangle without pixels finds nothing, and without a callback to
    // report them to its rows need no visit (an empty column of a tall
    // image can span 2^27 of them).
    if (EmptyRect(r) && progress == nullptr) return Status::Ok;

    Status status = Status::Ok;
    TColorCube local;
    TColorCube &cube = kept != nullptr ? *kept : local;
    const bool useCube = !EmptyRect(r) && method != SearchMethod::Direct &&
                         (cube.Built() || method == SearchMethod::Cube || CubePays(r, count));
    // Without the cube's block the ranges are tested directly: the layer is
    // the same, only slower.
    if (useCube && (cube.Built() || cube.Build(ranges, count))) {
        // The vector kernels, where the path has them, take the whole blocks.
        const TVectorKernels *vector = VectorKernelsFor(ActiveCpuPath());
        const TVectorCubeSearch kernels[2] = {vector != nullptr ? vector->CubeSearch[0] : nullptr,
                                              vector != nullptr ? vector->CubeSearch[1] : nullptr};
        const auto blocks = [&cube](TVectorCubeSearch kernel) {
            return [&cube, kernel](const uint8_t *p, int32_t n, uint8_t *layerBytes, std::ptrdiff_t ahead) {
                return kernel != nullptr ? kernel(p, n, cube.Bits(), layerBytes, ahead) : 0;
            };
        };
        status = Scan(
            image, r, region, progress, layer,
            [&cube](const uint8_t *p) { return cube.Contains(p[0], p[1], p[2]); }, threads,
            blocks(kernels[0]), blocks(kernels[1]));
    } else if (count == 1) {
        // One range: its bounds held in locals rather than read per pixel.
        const TColorRange range = ranges[0];
        status = Scan(
            image, r, region, progress, layer,
            [range](const uint8_t *p) {
                return Matches(range, RatioTable[p[2]][p[1]], RatioTable[p[0]][p[1]], MaxOf3(p));
            },
            threads);
    } else {
        status = Scan(
            image, r, region, progress, layer,
            [ranges, count](const uint8_t *p) { return MatchesAny(ranges, count, p); }, threads);
    }
    if (status != Status::Ok) FreeLayer(layer);
    return status;
}

Status SearchLayer(const TImageInfo &image, const TClipArea *area, const TColorRange *ranges,
                   TProgressCallback progress, TLayerBitmap &layer, int32_t count) {
    return SearchLayerUsing(SearchMethod::Automatic, image, area, ranges, progress, layer, count);
}

Status SearchLayerReference(const TImageInfo &image, const TClipArea *area, const TColorRange *ranges,
                            TProgressCallback progress, TLayerBitmap &layer, int32_t count) {
    const Status start = StartSearch(image, ranges, count, layer);
    if (start != Status::Ok) return start;
    const TRect r = ClipRect(area, image.Width, image.Height);
    const TRegionHandle region = area != nullptr ? area->Region : nullptr;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        for (int32_t x = r.Left; x < r.Right; ++x) {
            if (region != nullptr && !platform::RegionContains(region, x, y)) continue;
            const uint8_t *p = RectRowAt(image, r, y) + PixelOffset(x - r.Left, image.BytesPerPixel);
            const uint16_t rg = RatioTable[p[2]][p[1]];
            const uint16_t bg = RatioTable[p[0]][p[1]];
            const uint8_t max = MaxOf3(p);
            for (int32_t k = 0; k < count; ++k) {
                if (Matches(ranges[k], rg, bg, max)) {
                    const TRect pixel{x, y, x + 1, y + 1};
                    MarkLayer(layer, &pixel, nullptr, true);
                    break;
                }
            }
        }
        if (!ReportRows(progress, y - r.Top + 1, r.Bottom - r.Top)) {
            FreeLayer(layer);
            return Status::Cancelled;
        }
    }
    return Status::Ok;
}

Status FindColorLayer(TSearchRequest &request, TColorRange *&ranges, TProgressCallback progress,
                      TColorCube *cube, int32_t threads) {
    request.LayerBits = nullptr;
    request.LayerRowBytes = 0;
    if (request.Image.Bits == nullptr || request.SampleCount == 0) return Status::BadArgument;
    if (ranges == nullptr) ranges = MakeColorRanges(request.Samples, request.SampleCount);
    if (ranges == nullptr) return Status::NoMemory;
    TLayerBitmap layer{};
    const Status status = SearchLayerUsing(SearchMethod::Automatic, request.Image, request.Area, ranges,
                                           progress, layer, request.SampleCount, cube, threads);
    request.LayerBits = layer.Bits;
    request.LayerRowBytes = layer.RowBytes;
    return status;
}

bool SplitSamples(const TSampleArea *samples, int32_t count, TSampleArea *&pixels, int32_t &pixelCount) {
    pixels = nullptr;
    pixelCount = 0;
    if (samples == nullptr || count <= 0) return false;
    // Rectangles are clipped to their own images, as the statistics read
    // them. each(x, y) is called for the sample's pixels in scan order for as
    // long as it returns true.
    auto rectOf = [](const TSampleArea &s) {
        return ClipRect(s.Left, s.Top, s.Right, s.Bottom, s.Image.Width, s.Image.Height);
    };
    auto visit = [&rectOf](const TSampleArea &s, auto &&each) {
        const TRect r = rectOf(s);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                if (s.Region == nullptr || platform::RegionContains(s.Region, x, y))
                    if (!each(x, y)) return;
    };
    // The count stops as soon as it passes the int32 limit: the split is
    // refused then, whatever the remaining pixels are.
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (samples[i].Region == nullptr)
            total += RectPixels(rectOf(samples[i]));
        else
            visit(samples[i], [&total](int32_t, int32_t) { return ++total <= INT32_MAX; });
        if (total > INT32_MAX) return false;
    }
    if (total == 0) return false;
    auto block = platform::AllocOwned<TSampleArea>(static_cast<uint64_t>(total), false);
    if (block == nullptr) return false;
    int64_t n = 0;
    for (int32_t i = 0; i < count && n < total; ++i) {
        const TSampleArea &s = samples[i];
        visit(s, [&](int32_t x, int32_t y) {
            // A region may answer differently the second time; the block
            // holds only what was counted.
            block.get()[n++] = TSampleArea{x, y, x + 1, y + 1, nullptr, s.Image, s.Tolerance};
            return n < total;
        });
    }
    if (n == 0) return false;
    pixels = block.release();
    pixelCount = static_cast<int32_t>(n);
    return true;
}

}  // namespace tintora
