// Speed of the library against the floor (memcpy) and a peer (single-threaded
// cv::LUT), on a 4000 x 3000 photograph (a bundled sample repeated as tiles,
// so that its detail is kept) and on uniform noise, 24-bit and 32-bit.
// Prints a table of ratios of the least times measured in this one run, with the
// path each kernel took (TINTORA_CPU=baseline|ssse3|avx2|avx512 forces a lower one),
// a table of the same work on the row layouts hosts hand over (bottom-up,
// padded strides, strides of whole cache lines), and a table of table
// application on several worker threads.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/ImageStatistics.h"
#include "apply/CpuPath.h"
#include "apply/TableApplication.h"
#include "tintora.h"

namespace {

// Times the library's table application, colour search, filtering and correction on large pictures
// and prints the results as ratios. main registers benchmarks under names such as apply/noise/24,
// Collector keeps the least time per name while they run, and the tables printed afterwards look
// those names up as strings, so a renamed benchmark must be renamed in the tables too. The large
// pictures are built on first use by Get and then shared; benchmarks may overwrite Dst but must
// leave Src as it is, or later ones measure a different input. Apply and ApplyOnThreads run one
// full correction before their timed loop, because the repeated operation applies the tables that
// correction stored.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// How the rows of a picture are stored. Top-down rows packed (the stride a
// multiple of 4 bytes, as the main table measures them); bottom-up, as a
// device-independent bitmap usually comes; padded by 20 bytes; padded to a
// stride that is no multiple of 4; padded to a whole number of cache lines.
enum class Layout { TopDown, BottomUp, Padded, Odd, Lines };

struct TLayoutName {
    Layout Kind;
    const char *Name;
};
constexpr TLayoutName kLayouts[] = {{Layout::TopDown, "top-down"},
                                    {Layout::BottomUp, "bottom-up"},
                                    {Layout::Padded, "stride+20"},
                                    {Layout::Odd, "stride+21"},
                                    {Layout::Lines, "stride%64=0"}};

int StrideOf(Layout layout, int bpp) {
    const int packed = (kWidth * bpp + 3) / 4 * 4;
    switch (layout) {
        case Layout::Padded:
            return kWidth * bpp + 20;
        case Layout::Odd:
            return kWidth * bpp + 21;
        case Layout::Lines:
            // 12,032 and 16,064 bytes: the next whole line past the packed row,
            // so that a 32-bit row is not the top-down one again.
            return (kWidth * bpp + 64) / 64 * 64;
        default:
            return packed;
    }
}

struct Image {
    int Bpp = 3;
    int Stride = 0;
    int Orientation = 1;
    std::vector<uint8_t> Src, Dst;
    TImageInfo Info() { return TImageInfo{kWidth, kHeight, Stride, Orientation, Bpp, Src.data()}; }
};

// Tries the paths in order and takes the first that decodes. IMREAD_COLOR yields three 8-bit
// channels, which the Vec3b accesses below rely on. An empty matrix tells Get to fall back to
// noise.
cv::Mat LoadPhoto() {
    for (const char *rel : {"/samples/coffee.png", "/samples/chelsea.png", "/../shared/samples/coffee.png"}) {
        cv::Mat m = cv::imread(std::string(TINTORA_SOURCE_DIR) + rel, cv::IMREAD_COLOR);
        if (!m.empty()) {
            cv::Mat big(kHeight, kWidth, m.type());
            // Wraps both coordinates: with a 600 x 400 sample, pixel (1000, 900) comes from (400,
            // 100).
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    big.at<cv::Vec3b>(y, x) = m.at<cv::Vec3b>(y % m.rows, x % m.cols);
            return big;  // BGR, as the library expects
        }
    }
    std::fprintf(stderr, "no sample photograph found; using noise for the photo too\n");
    return cv::Mat();
}

// The same pixels in every layout: row y of the picture holds the same bytes.
Image &Get(bool photo, int bpp, Layout layout = Layout::TopDown) {
    static std::map<int, Image> cache;
    const int key = static_cast<int>(layout) * 100 + (photo ? 10 : 0) + bpp;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Image &im = cache[key];
    im.Bpp = bpp;
    im.Stride = StrideOf(layout, bpp);
    im.Orientation = layout == Layout::BottomUp ? 0 : 1;
    im.Src.resize(static_cast<size_t>(im.Stride) * kHeight);
    im.Dst.resize(im.Src.size());
    static cv::Mat photoMat = LoadPhoto();
    std::mt19937 rng(1234);
    for (int y = 0; y < kHeight; ++y) {
        const int stored = im.Orientation == 0 ? kHeight - 1 - y : y;
        uint8_t *row = im.Src.data() + static_cast<size_t>(stored) * im.Stride;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c)
                row[x * bpp + c] = (photo && !photoMat.empty()) ? photoMat.at<cv::Vec3b>(y, x)[c]
                                                                : static_cast<uint8_t>(rng());
            if (bpp == 4) row[x * bpp + 3] = photo ? 255 : static_cast<uint8_t>(rng());
        }
    }
    return im;
}

// A stored kind-0 correction: the tables of an automatic correction of the
// image itself, with the given gamma.
void StoreCorrection(Image &im, double gamma) {
    // Zeroing the structure leaves the area list empty, so the whole picture is searched, and
    // leaves the black target at 0.
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = gamma;
    // The picture written to Dst is a by-product; what counts is that the library now holds the
    // tables. A failure aborts, since the timing that follows would have nothing to apply.
    if (TTRDoImageOperation(ioColorCorrection, &p, nullptr) != 0) std::abort();
}

void Memcpy(benchmark::State &s, bool photo, int bpp, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    for (auto _ : s) {
        std::memcpy(im.Dst.data(), im.Src.data(), im.Src.size());
        benchmark::ClobberMemory();
    }
}

// One plain read of the picture (sums of its 16-byte words in four
// registers, so that the loads alone bound it): the floor of any pass that
// has to see every pixel.
void Read(benchmark::State &s, bool photo, int bpp, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    const size_t bytes = im.Src.size() / 64 * 64;
    for (auto _ : s) {
        __m128i sum[4] = {};
        for (size_t i = 0; i < bytes; i += 64)
            for (int k = 0; k < 4; ++k)
                sum[k] = _mm_add_epi64(
                    sum[k], _mm_loadu_si128(reinterpret_cast<const __m128i *>(im.Src.data() + i + 16 * k)));
        benchmark::DoNotOptimize(sum);
    }
}

// The automatic correction's screen alone: the 100 brightest and darkest
// pixels, saturated and zero bytes left out, as its depth-100 search asks.
void Screen(benchmark::State &s, bool photo, int bpp, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    for (auto _ : s) {
        TPixelBytes bright{}, dark{};
        tintora::FindExtremePixels(im.Info(), nullptr, 100, 100, true, true, bright, dark);
        benchmark::DoNotOptimize(bright);
        benchmark::DoNotOptimize(dark);
    }
}

void CvLut(benchmark::State &s, bool photo, int bpp) {
    Image &im = Get(photo, bpp);
    // The thread count is a process-wide setting of OpenCV, so it is set here rather than taken as
    // found.
    cv::setNumThreads(1);
    const int type = bpp == 3 ? CV_8UC3 : CV_8UC4;
    // Both matrices wrap the existing buffers without copying. As dst already has the size and
    // type of the result, cv::LUT writes into Dst instead of allocating inside the timed loop.
    cv::Mat src(kHeight, kWidth, type, im.Src.data(), static_cast<size_t>(im.Stride));
    cv::Mat dst(kHeight, kWidth, type, im.Dst.data(), static_cast<size_t>(im.Stride));
    cv::Mat lut(1, 256, type);
    // Fills one interleaved table per channel, each with its own factor so that the channels
    // cannot share one. For i = 100 and c = 2: 100 * 5 = 500, its low byte is 244, and the entry
    // is 11.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < bpp; ++c)
            lut.ptr<uint8_t>()[i * bpp + c] = static_cast<uint8_t>(255 - ((i * (c + 3)) & 255));
    for (auto _ : s) {
        cv::LUT(src, lut, dst);
        benchmark::ClobberMemory();
    }
}

// The plain lookup a caller would write: per pixel, one table per byte.
template <int Bpp>
void PlainLookupRows(const Image &im, uint8_t *dst, const uint8_t (&tables)[4][256]) {
    // Bpp is a compile-time constant, so the inner loop has a fixed length the compiler can
    // unroll. The pointers are set afresh for each row, which steps over any padding.
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t *in = im.Src.data() + static_cast<size_t>(y) * im.Stride;
        uint8_t *out = dst + static_cast<size_t>(y) * im.Stride;
        for (int x = 0; x < kWidth; ++x, in += Bpp, out += Bpp)
            for (int c = 0; c < Bpp; ++c) out[c] = tables[c][in[c]];
    }
}

// Uses four identical inverting tables. All four are filled even for 24-bit pictures, where the
// lookup reads the first three.
void PlainLookup(benchmark::State &s, bool photo, int bpp) {
    Image &im = Get(photo, bpp);
    uint8_t tables[4][256];
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) tables[c][i] = static_cast<uint8_t>(255 - i);
    for (auto _ : s) {
        // The pixel size is decided once per picture, so the pixel loop carries no branch for it.
        if (bpp == 3)
            PlainLookupRows<3>(im, im.Dst.data(), tables);
        else
            PlainLookupRows<4>(im, im.Dst.data(), tables);
        benchmark::ClobberMemory();
    }
}

void Apply(benchmark::State &s, bool photo, int bpp, double gamma, bool halfMask, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    StoreCorrection(im, gamma);
    TClipArea half{0, 0, kWidth / 2, kHeight, nullptr};
    TRepeatParams r{36, im.Info(), im.Dst.data(), halfMask ? &half : nullptr};
    for (auto _ : s) {
        if (TTRDoRepeatedImageOperation(ioColorCorrection, &r, nullptr) != 0) s.SkipWithError("apply failed");
        benchmark::ClobberMemory();
    }
}

// The row kernels alone on a picture that stays in the second-level cache
// (512 x 64 pixels), tables prepared once: what the kernels cost without
// memory traffic or per-call preparation.
void KernelInCache(benchmark::State &s, int bpp, double gamma) {
    // Source and destination take 98,304 bytes each at 24 bits and 131,072 at 32. The figures per
    // byte in main repeat these dimensions and must change with them.
    constexpr int kW = 512, kH = 64;
    // Source and destination in one block, half a page apart in their
    // addresses' low bits, so that no run of the benchmark sees loads stall
    // behind stores to the same place modulo 4 KiB, whatever the heap did.
    const size_t bytes = static_cast<size_t>(kW) * kH * bpp;
    // Rounds the size up to whole pages and adds half a page: 98,304 bytes are exactly 24 pages,
    // so the destination starts 100,352 bytes after the source.
    const size_t apart = (bytes + 4095) / 4096 * 4096 + 2048;
    // The extra 64 bytes make room for the alignment shift below, which is at most 63.
    std::vector<uint8_t> block(apart + bytes + 64);
    // Distance to the next 64-byte boundary. An address 16 past a boundary gives 48; for an
    // aligned one the outer remainder turns 64 into 0.
    const size_t start = (64 - reinterpret_cast<uintptr_t>(block.data()) % 64) % 64;
    uint8_t *src = block.data() + start, *dst = src + apart;
    std::mt19937 rng(7);
    for (size_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(rng());
    tintora::TApplyRequest r{};
    r.Size = tintora::kApplyRequestSize;
    r.Width = kW;
    r.Height = kH;
    r.RowStride = kW * bpp;
    r.Orientation = 1;
    r.BytesPerPixel = bpp;
    r.SourceBits = src;
    r.DestBits = dst;
    // The same formula as the tables in CvLut, so the channels differ here too.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            r.Tables.Table[c][i] = static_cast<uint8_t>(255 - ((i * (c + 3)) & 255));
    r.Gamma = gamma;
    // Being static, the plan is shared by all runs of this function, so each run must prepare it
    // before mapping rows.
    static tintora::TApplyPlan plan;  // large: not on the stack
    if (plan.Prepare(r) != tintora::Status::Ok) std::abort();
    for (auto _ : s) {
        plan.MapRows(0, kH);
        benchmark::ClobberMemory();
    }
    // Counts the source bytes once per pass, not the bytes read and written together.
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(bytes));
}

void Search(benchmark::State &s, bool photo, int bpp, int ranges, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    std::vector<TSampleArea> samples;
    std::mt19937 rng(99);
    for (int i = 0; i < ranges; ++i) {
        const int x = static_cast<int>(rng() % kWidth), y = static_cast<int>(rng() % kHeight);
        samples.push_back(TSampleArea{x, y, x + 1, y + 1, nullptr, im.Info(), 0});
    }
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.Samples = samples.data();
    p.SampleCount = ranges;
    p.Value.Color = TPixelBytes{{0, 0, 255, 255}};
    for (auto _ : s) {
        if (TTRDoImageOperation(ioLayerFill, &p, nullptr) != 0) s.SkipWithError("search failed");
        benchmark::ClobberMemory();
    }
}

// Filters in place on a private copy, which keeps the shared Src intact for the other benchmarks.
void JpegFilter(benchmark::State &s, bool photo, int bpp) {
    Image &im = Get(photo, bpp);
    std::vector<uint8_t> work = im.Src;
    TImageInfo info = im.Info();
    // The sample area below copies this descriptor, so the change must come first for the sample
    // to be read from the working copy as well.
    info.Bits = work.data();
    TSampleArea sample{1000, 1000, 1100, 1100, nullptr, info, 0};
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = info;
    p.DestBits = work.data();
    p.Samples = &sample;
    p.SampleCount = 1;
    p.Value.Passes = 3;
    for (auto _ : s) {
        // Each pass overwrites its own input, so the source is restored before the next one.
        // Without the pause this copy would count as filter time.
        s.PauseTiming();
        std::memcpy(work.data(), im.Src.data(), work.size());
        s.ResumeTiming();
        if (TTRDoImageOperation(ioLayerJpegFilter, &p, nullptr) != 0) s.SkipWithError("filter failed");
        benchmark::ClobberMemory();
    }
}

void AutoCorrection(benchmark::State &s, bool photo, int bpp, Layout layout) {
    Image &im = Get(photo, bpp, layout);
    TReferenceArea gray{1800, 1300, 2200, 1700, 0, 2, 0};
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.AutoDetect = 1;
    p.Areas = &gray;
    p.AreaCount = 1;
    p.WhiteMode = p.BlackMode = 4;  // depth 100 on both sides
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    for (auto _ : s) {
        if (TTRDoImageOperation(ioColorCorrection, &p, nullptr) != 0) s.SkipWithError("correction failed");
        benchmark::ClobberMemory();
    }
}

// Every benchmark also reports the least of its repetitions: on a shared
// machine other work only ever adds time, so the least is the steadier
// figure.
double Least(const std::vector<double> &v) {
    // An empty list gives 0, since min_element would return the end iterator, which must not be
    // dereferenced.
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Registers a function with the arguments to pass after the state, and adds a statistic named
// "min". Collector looks for that exact name.
template <typename... Args>
benchmark::internal::Benchmark *Register(const std::string &name, Args &&...args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->ComputeStatistics("min", Least);
}

// Collects the least real time of every benchmark.
class Collector : public benchmark::ConsoleReporter {
public:
    // Holds the least time under each registered name, in nanoseconds per iteration, the library's
    // default unit.
    std::map<std::string, double> Median;
    void ReportRuns(const std::vector<Run> &runs) override {
        // Single runs are skipped and only the "min" aggregate is kept. The library computes
        // aggregates only for repeated benchmarks, so the program needs at least two repetitions,
        // set with --benchmark_repetitions; otherwise the ratios print as -1. Real time is used
        // because CPU time of the calling thread would miss work done on other threads.
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                Median[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// ---- Row layouts --------------------------------------------------------------
//
// The copy, the table pass, the gamma step, the automatic correction and the
// searches (each a fill of the pixels found) on every other layout, named
// "<benchmark>/<picture>/<layout>": the top-down rows are the main table's.

void RegisterLayouts(const std::string &tag, bool photo, int bpp) {
    for (const auto &layout : kLayouts) {
        if (layout.Kind == Layout::TopDown) continue;
        const std::string at = "/" + tag + "/" + layout.Name;
        Register("memcpy" + at, Memcpy, photo, bpp, layout.Kind);
        Register("apply" + at, Apply, photo, bpp, 1.0, false, layout.Kind);
        Register("apply_gamma" + at, Apply, photo, bpp, 1.5, false, layout.Kind);
        Register("auto_correction" + at, AutoCorrection, photo, bpp, layout.Kind);
        Register("screen" + at, Screen, photo, bpp, layout.Kind);
        for (int n : {1, 1000})
            Register("search_" + std::to_string(n) + at, Search, photo, bpp, n, layout.Kind);
    }
}

// Every layout's ratios to its own copy (the floor for the same bytes) and
// to the top-down rows.
template <typename Ratio>
void PrintLayouts(const Ratio &ratio) {
    const char *tags[] = {"noise/24", "noise/32", "photo/24", "photo/32"};
    const auto name = [](const std::string &bench, const std::string &tag, const TLayoutName &layout) {
        return bench + "/" + tag + (layout.Kind == Layout::TopDown ? "" : std::string("/") + layout.Name);
    };
    std::printf("\n%-44s %12s %12s %12s %12s %8s\n", "row layouts (least of the runs, same run)", "noise/24",
                "noise/32", "photo/24", "photo/32", "target");
    struct Row {
        const char *label, *a, *b;
        bool toTopDown;
        double target;
    } rows[] = {
        {"apply / memcpy", "apply", "memcpy", false, 1.3},
        {"apply gamma on / memcpy", "apply_gamma", "memcpy", false, 2.5},
        {"auto correction / memcpy", "auto_correction", "memcpy", false, 1.8},
        {"screen (auto's search) / memcpy", "screen", "memcpy", false, 0.0},
        {"one plain read / memcpy", "read", "memcpy", false, 0.0},
        {"apply / apply top-down", "apply", "apply", true, 1.15},
        {"apply gamma on / top-down", "apply_gamma", "apply_gamma", true, 1.15},
        {"auto correction / top-down", "auto_correction", "auto_correction", true, 1.15},
        {"screen / top-down", "screen", "screen", true, 1.15},
        {"search 1 range / top-down", "search_1", "search_1", true, 1.15},
        {"search 1000 ranges / top-down", "search_1000", "search_1000", true, 1.15},
    };
    for (const auto &layout : kLayouts) {
        std::printf("%s\n", layout.Name);
        for (const auto &row : rows) {
            if (row.toTopDown && layout.Kind == Layout::TopDown) continue;
            std::printf("  %-42s", row.label);
            for (const char *tag : tags) {
                const double r =
                    ratio(name(row.a, tag, layout), name(row.b, tag, row.toTopDown ? kLayouts[0] : layout));
                if (r < 0)
                    std::printf(" %12s", "-");  // not measured in this run
                else
                    std::printf(" %12.3f", r);
            }
            if (row.target > 0)
                std::printf(" %8.2f\n", row.target);
            else
                std::printf(" %8s\n", "-");
        }
    }
}

// ---- Worker threads ---------------------------------------------------------
//
// Table application by an engine splitting the picture into bands on 1, 2, 4
// and 8 threads, against its own one-thread time, memcpy and cv::LUT with
// the same number of threads.

constexpr int kThreadCounts[] = {1, 2, 4, 8};

// Does what Apply does, but through an engine of its own with a given number of worker threads.
// Creating the engine and storing the tables stay outside the timed loop.
void ApplyOnThreads(benchmark::State &s, bool photo, int bpp, int threads) {
    Image &im = Get(photo, bpp);
    TTREngine *engine = TTRCreateEngine();
    // The null test comes first, so the thread count is never set on a missing engine.
    if (engine == nullptr || TTREngineSetWorkerThreads(engine, threads) != 0) std::abort();
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    // The correction goes through the same engine as the repeated operation below, not through
    // StoreCorrection, which works without an engine handle.
    if (TTREngineDoImageOperation(engine, ioColorCorrection, &p, nullptr, nullptr) != 0) std::abort();
    TRepeatParams r{36, im.Info(), im.Dst.data(), nullptr};
    for (auto _ : s) {
        if (TTREngineDoRepeatedImageOperation(engine, ioColorCorrection, &r, nullptr, nullptr) != 0)
            s.SkipWithError("apply failed");
        benchmark::ClobberMemory();
    }
    TTRFreeEngine(engine);
}

// The automatic correction (as AutoCorrection) by an engine with threads
// worker threads: the screen and the table pass in bands.
void AutoOnThreads(benchmark::State &s, bool photo, int bpp, int threads) {
    Image &im = Get(photo, bpp);
    TTREngine *engine = TTRCreateEngine();
    if (engine == nullptr || TTREngineSetWorkerThreads(engine, threads) != 0) std::abort();
    TReferenceArea gray{1800, 1300, 2200, 1700, 0, 2, 0};
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.AutoDetect = 1;
    p.Areas = &gray;
    p.AreaCount = 1;
    p.WhiteMode = p.BlackMode = 4;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    for (auto _ : s) {
        if (TTREngineDoImageOperation(engine, ioColorCorrection, &p, nullptr, nullptr) != 0)
            s.SkipWithError("correction failed");
        benchmark::ClobberMemory();
    }
    TTRFreeEngine(engine);
}

void CvLutOnThreads(benchmark::State &s, bool photo, int bpp, int threads) {
    cv::setNumThreads(threads);
    Image &im = Get(photo, bpp);
    const int type = bpp == 3 ? CV_8UC3 : CV_8UC4;
    cv::Mat src(kHeight, kWidth, type, im.Src.data(), static_cast<size_t>(im.Stride));
    cv::Mat dst(kHeight, kWidth, type, im.Dst.data(), static_cast<size_t>(im.Stride));
    cv::Mat lut(1, 256, type);
    // The same tables as in CvLut, so the two differ only in the thread count.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < bpp; ++c)
            lut.ptr<uint8_t>()[i * bpp + c] = static_cast<uint8_t>(255 - ((i * (c + 3)) & 255));
    for (auto _ : s) {
        cv::LUT(src, lut, dst);
        benchmark::ClobberMemory();
    }
    // Restores one thread, because the setting would otherwise carry over to whatever runs next.
    cv::setNumThreads(1);
}

void RegisterThreadScaling(const std::string &tag, bool photo, int bpp) {
    for (int n : kThreadCounts) {
        const std::string threads = std::to_string(n);
        Register("apply_threads_" + threads + "/" + tag, ApplyOnThreads, photo, bpp, n);
        Register("cv::LUT_threads_" + threads + "/" + tag, CvLutOnThreads, photo, bpp, n);
        Register("auto_threads_" + threads + "/" + tag, AutoOnThreads, photo, bpp, n);
    }
}

template <typename Ratio>
void PrintThreadScaling(const Ratio &ratio) {
    std::printf("\n%-44s %12s %12s %12s %12s\n", "worker threads (least of the runs, same run)", "noise/24",
                "noise/32", "photo/24", "photo/32");
    const auto row = [&](const std::string &label, const std::string &a, const std::string &b) {
        std::printf("%-44s", label.c_str());
        for (const char *tag : {"noise/24", "noise/32", "photo/24", "photo/32"})
            std::printf(" %12.3f", ratio(a + "/" + tag, b + "/" + tag));
        std::printf("\n");
    };
    for (int n : kThreadCounts) {
        if (n == 1) continue;
        const std::string t = std::to_string(n);
        row("apply " + t + " threads / apply 1 thread", "apply_threads_" + t, "apply_threads_1");
        row("apply " + t + " threads / memcpy", "apply_threads_" + t, "memcpy");
        row("apply " + t + " threads / cv::LUT " + t + " threads", "apply_threads_" + t,
            "cv::LUT_threads_" + t);
    }
    for (int n : kThreadCounts) {
        if (n == 1) continue;
        const std::string t = std::to_string(n);
        row("auto " + t + " threads / auto 1 thread", "auto_threads_" + t, "auto_threads_1");
        row("auto " + t + " threads / memcpy", "auto_threads_" + t, "memcpy");
    }
    std::printf("(cv::LUT threads as cv::setNumThreads sets them; %u hardware threads here)\n",
                std::thread::hardware_concurrency());
}

// ---- Worker threads on every size -------------------------------------------
//
// An engine's calls on 24-bit noise of 1, 12 and 48 Mpx with 2, 4 and 8
// worker threads against the same engine's calls with one: table
// application (a repetition), the automatic correction and a search with a
// fill. A ratio above 1 means the threads lost.

struct SizedPicture {
    int Width, Height;
    std::vector<uint8_t> Src, Dst;
    TImageInfo Info() { return TImageInfo{Width, Height, Width * 3, 1, 3, Src.data()}; }
};

constexpr int kSizes[][2] = {{1155, 866}, {4000, 3000}, {8000, 6000}};
constexpr const char *kSizeTags[] = {"1Mpx", "12Mpx", "48Mpx"};
constexpr int kSizedThreads[] = {1, 2, 4, 8};
constexpr const char *kSizedOps[] = {"apply", "auto", "fill"};

SizedPicture &Sized(int size) {
    static std::map<int, SizedPicture> cache;
    auto it = cache.find(size);
    if (it != cache.end()) return it->second;
    SizedPicture &p = cache[size];
    p.Width = kSizes[size][0];
    p.Height = kSizes[size][1];
    p.Src.resize(static_cast<size_t>(p.Width) * 3 * static_cast<size_t>(p.Height));
    p.Dst.resize(p.Src.size());
    std::mt19937 rng(4321);
    for (uint8_t &b : p.Src) b = static_cast<uint8_t>(rng());
    return p;
}

void OnThreads(benchmark::State &s, int op, int size, int threads) {
    SizedPicture &im = Sized(size);
    TTREngine *engine = TTRCreateEngine();
    if (engine == nullptr || TTREngineSetWorkerThreads(engine, threads) != 0) std::abort();
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = im.Info();
    p.DestBits = im.Dst.data();
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    if (TTREngineDoImageOperation(engine, ioColorCorrection, &p, nullptr, nullptr) != 0) std::abort();
    const TRepeatParams r{36, im.Info(), im.Dst.data(), nullptr};
    const TSampleArea sample{100, 100, 101, 101, nullptr, im.Info(), 10};
    TLayerOperationParams fill{48, im.Info(), im.Dst.data(), &sample, 1, nullptr, {}};
    fill.Value.Color = TPixelBytes{{0, 0, 255, 255}};
    for (auto _ : s) {
        const int32_t status =
            op == 0   ? TTREngineDoRepeatedImageOperation(engine, ioColorCorrection, &r, nullptr, nullptr)
            : op == 1 ? TTREngineDoImageOperation(engine, ioColorCorrection, &p, nullptr, nullptr)
                      : TTREngineDoImageOperation(engine, ioLayerFill, &fill, nullptr, nullptr);
        if (status != 0) s.SkipWithError("call failed");
        benchmark::ClobberMemory();
    }
    TTRFreeEngine(engine);
}

void RegisterThreadsOnSizes() {
    for (int op = 0; op < 3; ++op)
        for (int size = 0; size < 3; ++size)
            for (int n : kSizedThreads)
                Register(std::string("sized_") + kSizedOps[op] + "_threads_" + std::to_string(n) + "/" +
                             kSizeTags[size],
                         OnThreads, op, size, n);
}

template <typename Ratio>
void PrintThreadsOnSizes(const Ratio &ratio) {
    std::printf("\n%-44s %12s %12s %12s\n", "N threads / 1 thread, noise/24 (same run)", kSizeTags[0],
                kSizeTags[1], kSizeTags[2]);
    for (const char *op : kSizedOps)
        for (int n : kSizedThreads) {
            if (n == 1) continue;
            const std::string base = std::string("sized_") + op + "_threads_";
            std::printf("%-44s", (std::string(op) + " " + std::to_string(n) + " threads / 1 thread").c_str());
            for (const char *size : kSizeTags)
                std::printf(" %12.3f", ratio(base + std::to_string(n) + "/" + size, base + "1/" + size));
            std::printf("\n");
        }
    std::printf("(%u hardware threads here; above 1.000 the threads lost)\n",
                std::thread::hardware_concurrency());
}

// Returns the value of the first line that starts with the field, thus that of the first processor
// listed. The offset of 2 skips the colon and the space after it. Where /proc/cpuinfo cannot be
// opened, the loop ends at once and the result is "unknown".
std::string CpuInfoField(const char *field) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

// The vector extensions of this CPU that matter for the kernels.
std::string CpuExtensions() {
    // The spaces at both ends let the search match whole words, the first and last flag included:
    // " avx " is not found inside " avx2 ".
    const std::string flags = " " + CpuInfoField("flags") + " ";
    std::string out;
    for (const char *f :
         {"sse2", "ssse3", "sse4_1", "sse4_2", "avx", "avx2", "avx512f", "avx512bw", "avx512vbmi"})
        if (flags.find(std::string(" ") + f + " ") != std::string::npos)
            out += std::string(out.empty() ? "" : " ") + f;
    return out;
}

// The form of gain products the kernels take for the benchmark's gamma.
std::string GainFormName() {
    // Prepares a plan for a single row and asks it which form it chose; no pixels are mapped, so
    // one buffer can serve as source and destination.
    uint8_t pixels[64 * 3] = {};
    tintora::TApplyRequest r{};
    r.Size = tintora::kApplyRequestSize;
    r.Width = 64;
    r.Height = 1;
    r.RowStride = 64 * 3;
    r.Orientation = 1;
    r.BytesPerPixel = 3;
    r.SourceBits = pixels;
    r.DestBits = pixels;
    for (auto &table : r.Tables.Table)
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    // Must equal the gamma of the apply_gamma benchmarks in main, or the printed form may not be
    // the one measured.
    r.Gamma = 1.5;
    static tintora::TApplyPlan plan;  // large: not on the stack
    if (plan.Prepare(r) != tintora::Status::Ok) return "?";
    switch (plan.ChosenGainForm()) {
        case tintora::GainForm::Split:
            return "split: 2 tables, class shuffles";
        case tintora::GainForm::Short:
            return "short: 3 tables";
        case tintora::GainForm::Long:
            return "long: 4 tables";
        case tintora::GainForm::None:
            break;
    }
    return "gain table";
}

// What each kernel runs on the chosen path.
std::string KernelPath(const char *kernel) {
    const std::string path = tintora::CpuPathName(tintora::ActiveCpuPath());
    const bool vector = tintora::ActiveCpuPath() != tintora::CpuPath::Baseline;
    // Tables are mapped by the portable kernels on the ssse3 path.
    const bool wide = tintora::ActiveCpuPath() == tintora::CpuPath::Avx512;
    const bool tables = tintora::ActiveCpuPath() == tintora::CpuPath::Avx2 || wide;
    // The screen and the searches work in blocks of 32 pixels: AVX2 serves them on the avx512 path.
    const std::string narrow = wide ? std::string("avx2") : path;
    const std::string k = kernel;
    if (k == "apply")
        return tables
                   ? path + (wide ? " permute lookups" : " shuffle lookups") + " (24-bit: channels by blends)"
                   : "portable word loads, byte lookups";
    if (k == "gamma")
        return tables ? path + " lookups + exact gain products (" + GainFormName() + ")"
                      : "portable 64 KiB gain table";
    if (k == "mask") return tables ? path + " on set runs, bits per pixel" : "portable, runs of mask bytes";
    if (k == "plain") return "plain per-pixel loop (compiler's choice)";
    if (k == "jpeg")
        return std::string("cube search (") + (tables ? "avx2: words by gathers" : "portable") +
               "), one pass; thinning by 64-bit words; gray: " +
               (vector ? path : std::string("portable/SSE2"));
    if (k == "auto")
        return "screen: " +
               (vector ? (wide ? std::string("avx512 pairs of blocks (24-bit), avx2 (32-bit)") : narrow) +
                             " pair sums, exact on flagged blocks"
                       : std::string("SSE2 bounds")) +
               "; area means: " + (tables ? narrow : std::string("SSE2")) + " class scan" +
               "; tables: " + (tables ? path : std::string("portable"));
    if (k == "search") return "colour cube or range test: portable";
    return "-";
}
}  // namespace

int main(int argc, char **argv) {
    const char *names[] = {"noise", "photo"};
    for (int photo = 0; photo < 2; ++photo)
        for (int bpp : {3, 4}) {
            const std::string tag = std::string(names[photo]) + "/" + std::to_string(bpp * 8);
            const bool ph = photo != 0;
            Register("memcpy/" + tag, Memcpy, ph, bpp, Layout::TopDown);
            Register("cv::LUT/" + tag, CvLut, ph, bpp);
            Register("plain_lookup/" + tag, PlainLookup, ph, bpp);
            Register("apply/" + tag, Apply, ph, bpp, 1.0, false, Layout::TopDown);
            Register("apply_gamma/" + tag, Apply, ph, bpp, 1.5, false, Layout::TopDown);
            Register("apply_half_mask/" + tag, Apply, ph, bpp, 1.0, true, Layout::TopDown);
            for (int n : {1, 100, 1000, 10000})
                Register("search_" + std::to_string(n) + "/" + tag, Search, ph, bpp, n, Layout::TopDown);
            Register("jpeg_filter/" + tag, JpegFilter, ph, bpp);
            Register("auto_correction/" + tag, AutoCorrection, ph, bpp, Layout::TopDown);
            Register("screen/" + tag, Screen, ph, bpp, Layout::TopDown);
            Register("read/" + tag, Read, ph, bpp, Layout::TopDown);
            RegisterLayouts(tag, ph, bpp);
            RegisterThreadScaling(tag, ph, bpp);
        }
    RegisterThreadsOnSizes();
    for (int bpp : {3, 4}) {
        const std::string tag = std::to_string(bpp * 8);
        Register("in_cache/apply/" + tag, KernelInCache, bpp, 1.0);
        Register("in_cache/apply_gamma/" + tag, KernelInCache, bpp, 1.5);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto &m = collector.Median;
    auto ratio = [&](const std::string &a, const std::string &b) {
        return (m.count(a) && m.count(b) && m[b] > 0) ? m[a] / m[b] : -1.0;
    };
    std::printf("\nCPU: %s (%s)\n", CpuInfoField("model name").c_str(), CpuExtensions().c_str());
    std::printf("kernel path: %s (best on this CPU: %s)\n", tintora::CpuPathName(tintora::ActiveCpuPath()),
                tintora::CpuPathName(tintora::BestCpuPath()));
    std::printf("OpenCV (peer, 1 thread) CPU features: %s\n", cv::getCPUFeaturesLine().c_str());
    std::printf("\n%-44s %12s %12s %12s %12s %8s  %s\n", "ratio (least of the runs, same run)", "noise/24",
                "noise/32", "photo/24", "photo/32", "target", "path");
    struct Row {
        const char *label, *a, *b;
        double target;
        const char *kernel;
    } rows[] = {
        {"apply / memcpy", "apply", "memcpy", 1.5, "apply"},
        {"apply / cv::LUT (1 thread)", "apply", "cv::LUT", 0.3, "apply"},
        {"apply / plain per-pixel lookup", "apply", "plain_lookup", 0.0, "apply"},
        {"apply half mask / memcpy", "apply_half_mask", "memcpy", 1.5, "mask"},
        {"apply half mask / no mask", "apply_half_mask", "apply", 0.0, "mask"},
        {"apply gamma on / memcpy", "apply_gamma", "memcpy", 3.0, "gamma"},
        {"apply gamma on / gamma off", "apply_gamma", "apply", 2.0, "gamma"},
        {"plain per-pixel lookup / memcpy", "plain_lookup", "memcpy", 0.0, "plain"},
        {"cv::LUT (1 thread) / memcpy", "cv::LUT", "memcpy", 0.0, "-"},
        {"search 100 ranges / 1 range", "search_100", "search_1", 3.0, "search"},
        {"search 1000 ranges / 1 range", "search_1000", "search_1", 3.0, "search"},
        {"search 10000 ranges / 1 range", "search_10000", "search_1", 3.0, "search"},
        {"jpeg filter 3 passes / apply", "jpeg_filter", "apply", 10.0, "jpeg"},
        {"auto correction / apply", "auto_correction", "apply", 1.5, "auto"},
    };
    for (const auto &row : rows) {
        std::printf("%-44s", row.label);
        for (const char *tag : {"noise/24", "noise/32", "photo/24", "photo/32"})
            std::printf(" %12.3f", ratio(std::string(row.a) + "/" + tag, std::string(row.b) + "/" + tag));
        if (row.target > 0)
            std::printf(" %8.2f", row.target);
        else
            std::printf(" %8s", "-");
        std::printf("  %s\n", KernelPath(row.kernel).c_str());
    }
    // The kernels with their data in the cache, against a copy of the large
    // pictures: where a kernel's own work exceeds the copy, it is bound by its
    // instructions rather than by memory.
    std::printf("\n%-44s %12s %12s\n", "ns per byte (least of the runs)", "24-bit", "32-bit");
    const double bytes24 = double{kWidth} * 3 * kHeight, bytes32 = double{kWidth} * 4 * kHeight;
    const double inCache24 = 512.0 * 64 * 3, inCache32 = 512.0 * 64 * 4;
    auto perByte = [&](const std::string &name, double bytes) {
        return m.count(name) ? m[name] / bytes : -1.0;
    };
    std::printf("%-44s %12.3f %12.3f\n", "memcpy of the noise picture", perByte("memcpy/noise/24", bytes24),
                perByte("memcpy/noise/32", bytes32));
    std::printf("%-44s %12.3f %12.3f\n", "table kernel in cache", perByte("in_cache/apply/24", inCache24),
                perByte("in_cache/apply/32", inCache32));
    std::printf("%-44s %12.3f %12.3f\n", "table + gamma kernel in cache",
                perByte("in_cache/apply_gamma/24", inCache24), perByte("in_cache/apply_gamma/32", inCache32));
    PrintLayouts(ratio);
    PrintThreadScaling(ratio);
    PrintThreadsOnSizes(ratio);
    return 0;
}
