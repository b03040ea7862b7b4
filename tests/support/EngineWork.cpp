/*
 * Drives one engine interface with a random but repeatable series of calls and gathers what comes
 * back into one byte string, so that two runs can be compared byte for byte. EngineCalls sends
 * each request to the TTREngine function when it holds an engine and to the handle-less function
 * otherwise. RunEngineJob draws pictures, parameters and the choice of call from a generator
 * seeded by the caller, and appends statuses, output pixels, progress and availability to a Record
 * after each step. Steps build on one another, since repeats, blocks and files use the processing
 * that earlier steps left in the engine.
 */
#include "support/EngineWork.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tintora::test {

namespace {

// What a progress callback records into, and the call that cancels (1-based;
// 0 never cancels).
struct ProgressSink {
    // Has to be empty when a call starts if CancelAt is set, because its size serves as the count
    // of callbacks so far.
    std::vector<double> *Values = nullptr;
    int CancelAt = 0;
    int32_t Report(double progress) {
        if (Values == nullptr) return 1;
        Values->push_back(progress);
        // The value is stored before the answer is chosen, so the cancelling call is in the record
        // too. With CancelAt 3 the third value is kept and answered with 0; a fourth, if it came,
        // would get 1 again.
        return CancelAt != 0 && static_cast<int>(Values->size()) == CancelAt ? 0 : 1;
    }
};

// The sink travels as the user pointer, so this route needs no thread-local state.
int32_t TTR_CALL UserProgress(void *user, double progress) {
    return static_cast<ProgressSink *>(user)->Report(progress);
}

// The classic callback has no pointer of its own; each thread has its sink.
thread_local ProgressSink *classicSink = nullptr;
// Finds its sink through the calling thread's own variable, so it may run only on the thread that
// opened a ClassicSinkScope and only while that scope lives; elsewhere the pointer is null.
int32_t TTR_CALL ClassicProgress(double progress) {
    return classicSink->Report(progress);
}

// Publishes a sink to ClassicProgress for the length of one call. Scopes must not be nested on a
// thread: the end of the inner one sets null and does not bring back the outer sink. Copying is
// barred because a copy's destructor would clear the pointer early.
class ClassicSinkScope {
public:
    explicit ClassicSinkScope(ProgressSink *sink) { classicSink = sink; }
    ~ClassicSinkScope() { classicSink = nullptr; }
    ClassicSinkScope(const ClassicSinkScope &) = delete;
    ClassicSinkScope &operator=(const ClassicSinkScope &) = delete;
};

}  // namespace

// Without exact values the record keeps one value: 1 when the values rose
// strictly and a successful call ended at exactly 1.0 (a multi-pass call
// starts again from the bottom each pass), 0 otherwise.
int32_t EngineCalls::Finish(int32_t status, std::vector<double> *progress) const {
    if (exact_ || progress == nullptr) return status;
    bool sound = true;
    // A value may fall or stay level only straight after a 1.0, which marks the end of a pass. So
    // 0.5, 1.0, 0.5, 1.0 is sound, while 0.5, 0.5 is not.
    for (size_t i = 1; i < progress->size(); ++i)
        if ((*progress)[i] <= (*progress)[i - 1] && (*progress)[i - 1] != 1.0) sound = false;
    // A failed or cancelled call may stop at any value, and a call that reported nothing counts as
    // sound.
    if (status == TTR_OK && !progress->empty() && progress->back() != 1.0) sound = false;
    // One value is kept even if none was reported, so how often the callback ran leaves no trace
    // in the record.
    progress->assign(1, sound ? 1.0 : 0.0);
    return status;
}

int32_t EngineCalls::Do(uint32_t kind, void *params, std::vector<double> *progress, int cancelAt) {
    // Cancelling at the nth callback depends on how many callbacks there are, so it is dropped
    // when values are not exact. The sink lives on this stack frame and is valid only until the
    // call returns.
    ProgressSink sink{progress, exact_ ? cancelAt : 0};
    if (engine_ != nullptr)
        return Finish(TTREngineDoImageOperation(engine_, kind, params,
                                                progress != nullptr ? UserProgress : nullptr, &sink),
                      progress);
    // Has to be set before the call below and stays in place until the return expression, Finish
    // included, has been evaluated.
    const ClassicSinkScope scope(&sink);
    return Finish(TTRDoImageOperation(kind, params, progress != nullptr ? ClassicProgress : nullptr),
                  progress);
}

int32_t EngineCalls::Repeat(uint32_t kind, const TRepeatParams *params, std::vector<double> *progress) {
    // A limit of 0 means a repeat is never cancelled from here.
    ProgressSink sink{progress, 0};
    if (engine_ != nullptr)
        return Finish(TTREngineDoRepeatedImageOperation(engine_, kind, params,
                                                        progress != nullptr ? UserProgress : nullptr, &sink),
                      progress);
    const ClassicSinkScope scope(&sink);
    return Finish(TTRDoRepeatedImageOperation(kind, params, progress != nullptr ? ClassicProgress : nullptr),
                  progress);
}

int32_t EngineCalls::Available(uint32_t kind) {
    return engine_ != nullptr ? TTREngineIsRepeatedOperationAvailable(engine_, kind)
                              : TTRIsRepeatedOperationAvailable(kind);
}

int32_t EngineCalls::ExtractColor(TAreaColorParams *params) {
    return engine_ != nullptr ? TTREngineExtractImageColor(engine_, params) : TTRExtractImageColor(params);
}

int32_t EngineCalls::ExtractRegionsColor(TAreasColorParams *params) {
    return engine_ != nullptr ? TTREngineExtractImageRegionsColor(engine_, params)
                              : TTRExtractImageRegionsColor(params);
}

int32_t EngineCalls::Save(const char *file, uint32_t kind) {
    return engine_ != nullptr ? TTREngineSaveLastProcessing(engine_, file, kind)
                              : TTRSaveLastProcessing(file, kind);
}

int32_t EngineCalls::Load(const char *file, uint32_t *kind) {
    return engine_ != nullptr ? TTREngineLoadLastProcessing(engine_, file, kind)
                              : TTRLoadLastProcessing(file, kind);
}

int32_t EngineCalls::SetPreset(const char *file) {
    return engine_ != nullptr ? TTREngineSetPresetFile(engine_, file) : TTRSetPresetFile(file);
}

// Corrects the bitmap in place: the vector holds the result afterwards, at its old size. Where
// there are no global handles, the handle is simply the address of the vector's bytes.
int32_t EngineCalls::ApplyPreset(std::vector<uint8_t> &bitmap) {
    const auto apply = [&](TGlobalHandle h) {
        return engine_ != nullptr ? TTREngineApplyPresetCorrection(engine_, h) : TTRApplyPresetCorrection(h);
    };
#if defined(_WIN32)
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bitmap.size());
    if (h == nullptr) return -1;
    std::memcpy(GlobalLock(h), bitmap.data(), bitmap.size());
    // The block is handed over unlocked, so that a lock count found after the call can only come
    // from the call itself.
    GlobalUnlock(h);
    int32_t r = apply(h);
    // A handle left locked shows as a result no call gives.
    if ((GlobalFlags(h) & GMEM_LOCKCOUNT) != 0) r = -2;
    // Copied back whatever the status, so bytes changed by a failing call show up as well.
    std::memcpy(bitmap.data(), GlobalLock(h), bitmap.size());
    GlobalUnlock(h);
    GlobalFree(h);
    return r;
#else
    return apply(static_cast<TGlobalHandle>(bitmap.data()));
#endif
}

int32_t EngineCalls::Preview(uint32_t kind, const TPreviewParams *params) {
    return engine_ != nullptr ? TTREngineDoImageOperationPreview(engine_, kind, params)
                              : TTRDoImageOperationPreview(kind, params);
}

int32_t EngineCalls::Get(uint32_t kind, void *buffer, int32_t size) {
    return engine_ != nullptr ? TTREngineGetLastProcessing(engine_, kind, buffer, size)
                              : TTRGetLastProcessing(kind, buffer, size);
}

// The kind is an output here, unlike in Get, and comes before the data.
int32_t EngineCalls::Set(uint32_t *kind, const void *data, int32_t size) {
    return engine_ != nullptr ? TTREngineSetLastProcessing(engine_, kind, data, size)
                              : TTRSetLastProcessing(kind, data, size);
}

void EngineCalls::SetCurve(const TCurveSetting *setting) {
    if (engine_ != nullptr)
        TTREngineSetCurve(engine_, setting);
    else
        TTRSetCurve(setting);
}

void EngineCalls::GetCurve(TCurveSetting *setting) {
    if (engine_ != nullptr)
        TTREngineGetCurve(engine_, setting);
    else
        TTRGetCurve(setting);
}

void EngineCalls::SetKey(void *key) {
    if (engine_ != nullptr)
        TTREngineSetDecryptionKey(engine_, key);
    else
        SetDecryptionKey(key);
}

namespace {

using Bytes = std::vector<uint8_t>;

// A picture in a buffer of its own, rows padded to 4 bytes.
struct Picture {
    // The order matters: Paint fills these by position. TImageInfo takes the same values in
    // another order, with the stride third and the bytes per pixel last.
    int32_t Width, Height, BytesPerPixel, Orientation, RowStride;
    Bytes Pixels;
    // The result points into Pixels without owning it, so the Picture must outlive its use and
    // Pixels must not be resized meanwhile.
    TImageInfo Info() {
        return TImageInfo{Width, Height, RowStride, Orientation, BytesPerPixel, Pixels.data()};
    }
};

// Bluish, greenish and gray parts with a little noise, so that corrections
// stretch the levels and samples pick layers out of the picture.
Picture Paint(std::mt19937 &rng, int32_t width, int32_t height, int32_t bpp, int32_t orientation) {
    // Rounds the row up to a multiple of 4: 7 pixels of 3 bytes are 21 bytes and give a stride of
    // 24. The padding bytes stay 0 from the resize, so they are the same in every run.
    Picture p{width, height, bpp, orientation, (width * bpp + 3) / 4 * 4, {}};
    p.Pixels.resize(static_cast<size_t>(p.RowStride) * static_cast<size_t>(height));
    const auto noise = [&] { return static_cast<uint8_t>(rng() % 12); };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *px =
                p.Pixels.data() + static_cast<size_t>(y) * p.RowStride + static_cast<size_t>(x) * bpp;
            // Three columns by two halves, the lower half shifted by one part: 0, 1, 2 above and
            // 1, 2, 0 below. At x 25 of 30 and y 15 of 20 this is (2 + 1) % 3 = 0, a bluish pixel.
            const int32_t part = (x * 3 / width + y * 2 / height) % 3;
            if (part == 0) {
                px[0] = static_cast<uint8_t>(180 + noise());
                px[1] = static_cast<uint8_t>(70 + noise());
                px[2] = static_cast<uint8_t>(40 + noise());
            } else if (part == 1) {
                px[0] = static_cast<uint8_t>(35 + noise());
                px[1] = static_cast<uint8_t>(150 + noise());
                px[2] = static_cast<uint8_t>(50 + noise());
            } else {
                // One draw serves all three channels, which keeps the pixel neutral. The largest
                // sum is 20 + 199 + 11 = 230, so it fits a byte.
                const auto g = static_cast<uint8_t>(20 + x * 200 / width + noise());
                px[0] = px[1] = px[2] = g;
            }
            if (bpp == 4) px[3] = static_cast<uint8_t>(rng());
        }
    return p;
}

// Collects results as plain bytes in the machine's own byte order, good for comparing runs but not
// for reading back on another platform.
class Record {
public:
    void Int(int64_t v) { Raw(&v, sizeof v); }
    // Writes no length, so it suits data of fixed size; data of varying size goes through Add or
    // Progress.
    void Raw(const void *data, size_t n) {
        const auto *b = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void Add(const Bytes &b) {
        // The length goes first so that neighbouring entries cannot blur: {1} then {2, 3} would
        // otherwise equal {1, 2} then {3}.
        Int(static_cast<int64_t>(b.size()));
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    void Progress(const std::vector<double> &values) {
        Int(static_cast<int64_t>(values.size()));
        Raw(values.data(), values.size() * sizeof(double));
    }
    // Moves the bytes out, so it is called once, at the end.
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Braces evaluate their items from left to right, so these four draws have a fixed order, which
// the arguments of a function call would not.
TPixelBytes Pixel(std::mt19937 &rng) {
    return TPixelBytes{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                        static_cast<uint8_t>(rng())}};
}

// A rectangle of at least one pixel inside the picture.
TRect SomeRect(std::mt19937 &rng, const Picture &p) {
    // Left and top lie inside the picture and the far edges are clipped to it. With width 10, left
    // 9 and w 4 the right edge is 10, which leaves one column.
    const auto left = static_cast<int32_t>(rng() % static_cast<uint32_t>(p.Width));
    const auto top = static_cast<int32_t>(rng() % static_cast<uint32_t>(p.Height));
    const auto w = 1 + static_cast<int32_t>(rng() % 4);
    const auto h = 1 + static_cast<int32_t>(rng() % 3);
    return TRect{left, top, std::min(p.Width, left + w), std::min(p.Height, top + h)};
}

// Mostly a kind that holds a processing, so that repeating, blocks and files
// have something to work with; now and then any kind.
uint32_t SomeKind(std::mt19937 &rng, EngineCalls &calls) {
    // Uses two draws whatever the engine answers, so engine state can change the kind but never
    // shifts the random numbers of later steps.
    const auto start = static_cast<uint32_t>(rng() % 6);
    if (rng() % 5 == 0) return start;
    // Searches upward from start and wraps: from 4 it tries 4, 5, 0, 1, 2, 3. If none is
    // available, start itself is returned.
    for (uint32_t i = 0; i < 6; ++i)
        if (calls.Available((start + i) % 6) != 0) return (start + i) % 6;
    return start;
}

}  // namespace

// The same seed and scale give the same draws, whichever interface is behind calls. Scale must be
// at least 1, since an empty picture would make SomeRect divide by zero. The directory must be
// writable for saved files to appear, and jobs running at once there need different seeds, as the
// seed names the file.
Bytes RunEngineJob(EngineCalls &calls, uint32_t seed, const std::string &directory, int32_t scale) {
    std::mt19937 rng(seed);
    Record record;
    // Both bounds are included. Plain remainders are used because the standard fixes the output of
    // mt19937 but not that of its distributions.
    const auto pick = [&](int32_t low, int32_t high) {
        return low + static_cast<int32_t>(rng() % static_cast<uint32_t>(high - low + 1));
    };
    const auto dimension = [&](int32_t low, int32_t high) { return scale * pick(low, high); };
    const int32_t bpp = rng() % 2 == 0 ? 3 : 4;
    // Now and then every row is the one stored row (an Orientation other than
    // 0 and 1).
    // Each draw is a statement of its own: the order of a call's arguments is
    // the compiler's, and the job must be the same whatever builds it.
    const auto firstOrientation = static_cast<int32_t>(rng() % 5 % 3);
    const int32_t firstHeight = dimension(4, 32);
    const int32_t firstWidth = dimension(6, 40);
    Picture first = Paint(rng, firstWidth, firstHeight, bpp, firstOrientation);
    const std::string file = directory + "/job" + std::to_string(seed) + ".hvp";
    std::remove(file.c_str());  // a file from an earlier run is not this job's

    TCurveSetting curve{static_cast<uint32_t>(rng() % 6), static_cast<float>(rng() % 100) / 100.0f};
    calls.SetCurve(&curve);
    int key = 0;
    calls.SetKey(&key);

    const int steps = 10 + static_cast<int>(rng() % 8);
    for (int step = 0; step < steps; ++step) {
        const auto what = static_cast<uint32_t>(rng() % 12);
        record.Int(what);
        // Starts as zeros, so bytes a call leaves unwritten, row padding for instance, are still
        // the same in every run.
        Bytes dest(first.Pixels.size());
        std::vector<double> progress;
        // Drawn before the branch, so it uses up random numbers even in steps that take no sample.
        const TRect r = SomeRect(rng, first);
        const TSampleArea sample{
            r.Left, r.Top, r.Right, r.Bottom, nullptr, first.Info(), static_cast<int32_t>(rng() % 30)};
        if (what <= 1) {
            TCorrectionParams p{};
            p.Size = 96;
            p.Image = first.Info();
            p.DestBits = dest.data();
            p.AutoDetect = 1;
            p.WhiteMode = static_cast<int32_t>(rng() % 5);
            p.BlackMode = static_cast<int32_t>(rng() % 5);
            p.WhiteTarget = Pixel(rng);
            p.BlackTarget = Pixel(rng);
            p.WhiteTargetMode = static_cast<int32_t>(rng() % 3);
            p.BlackTargetMode = static_cast<int32_t>(rng() % 3);
            const TRect g = SomeRect(rng, first);
            const TReferenceArea gray{
                g.Left, g.Top, g.Right, g.Bottom, 0, 2 + static_cast<int32_t>(rng() % 2), 0};
            p.Areas = &gray;
            // Areas is set either way; the count alone decides whether the gray area is used.
            p.AreaCount = rng() % 2 == 0 ? 1 : 0;
            p.MidTarget = Pixel(rng);
            p.MidTargetMode = static_cast<int32_t>(rng() % 3);
            p.Samples = &sample;
            p.SampleCount = 1;
            // Half the time exactly 1.0, otherwise 0.7 to 1.6 in steps of 0.1.
            p.Gamma = rng() % 2 == 0 ? 1.0 : 0.7 + static_cast<double>(rng() % 10) / 10.0;
            // Now and then the host cancels part-way.
            const int cancelAt = rng() % 4 == 0 ? pick(1, first.Height) : 0;
            record.Int(calls.Do(what, &p, &progress, cancelAt));
        } else if (what <= 5) {
            TLayerOperationParams p{};
            p.Size = 48;
            p.Image = first.Info();
            p.DestBits = dest.data();
            p.Samples = &sample;
            p.SampleCount = 1;
            // Kind 5 takes a number of passes where kinds 2 to 4 take a color.
            if (what == 5)
                p.Value.Passes = pick(1, 2);
            else
                p.Value.Color = Pixel(rng);
            record.Int(calls.Do(what, &p, &progress));
        } else if (what == 6) {
            TReferencePixelParams p{};
            p.Size = 44;
            p.Image = first.Info();
            const TRect rect = SomeRect(rng, first);
            p.Rect = &rect;
            p.White = static_cast<int32_t>(rng() % 2);
            p.Mode = static_cast<int32_t>(rng() % 5);
            // With no progress vector no callback is passed either, so the step's progress entry
            // is empty.
            record.Int(calls.Do(6, &p, nullptr));
            record.Raw(&p.Result, sizeof p.Result);
        } else if (what == 7) {
            const uint32_t kind = SomeKind(rng, calls);
            const auto orientation = static_cast<int32_t>(rng() % 2);
            const int32_t height = dimension(3, 20);
            const int32_t width = dimension(3, 24);
            Picture second = Paint(rng, width, height, bpp, orientation);
            // Image and output share one buffer, so the repeat overwrites the picture it reads.
            // The picture has a size of its own, but the pixel size of the first.
            TRepeatParams p{36, second.Info(), second.Pixels.data(), nullptr};
            record.Int(calls.Repeat(kind, &p, &progress));
            dest = second.Pixels;
        } else if (what == 8) {
            const uint32_t kind = SomeKind(rng, calls);
            // Asks with no buffer to learn the size; a result of 0 or less leaves nothing to fetch
            // or set back.
            const int32_t n = calls.Get(kind, nullptr, 0);
            record.Int(n);
            if (n > 0) {
                Bytes block(static_cast<size_t>(n));
                record.Int(calls.Get(kind, block.data(), n));
                record.Add(block);
                // Lies outside the kinds 0 to 5, so a call that leaves it untouched can be told
                // from one that reports a kind.
                uint32_t back = 99;
                record.Int(calls.Set(&back, block.data(), n));
                record.Int(back);
            }
        } else if (what == 9) {
            const uint32_t kind = SomeKind(rng, calls);
            record.Int(calls.Save(file.c_str(), kind));
            uint32_t read = 99;
            // Goes on even if the save failed; the file may then be missing or hold what an
            // earlier step of this job saved.
            record.Int(calls.Load(file.c_str(), &read));
            record.Int(read);
            record.Int(calls.SetPreset(file.c_str()));
            const int32_t height = dimension(2, 10);
            const int32_t width = dimension(2, 12);
            Picture third = Paint(rng, width, height, 3, 0);
            // Builds a device-independent bitmap in memory: a 40-byte header, then the 24-bit
            // rows, whose padding to 4 bytes is what that format asks for. Header fields not set
            // below stay 0, which means uncompressed and without a palette.
            Bytes bitmap(40 + third.Pixels.size());
            const uint32_t header = 40;
            const uint16_t planes = 1, bits = 24;
            std::memcpy(bitmap.data(), &header, 4);
            std::memcpy(bitmap.data() + 4, &third.Width, 4);
            std::memcpy(bitmap.data() + 8, &third.Height, 4);
            std::memcpy(bitmap.data() + 12, &planes, 2);
            std::memcpy(bitmap.data() + 14, &bits, 2);
            std::memcpy(bitmap.data() + 40, third.Pixels.data(), third.Pixels.size());
            record.Int(calls.ApplyPreset(bitmap));
            dest = bitmap;
        } else if (what == 10) {
            TPreviewParams p{};
            p.Size = 120;
            p.AnalysisImage = first.Info();
            p.Image = first.Info();
            p.DestBits = dest.data();
            p.AutoDetect = 1;
            p.WhiteMode = p.BlackMode = 1;
            p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
            p.WhiteTargetMode = p.BlackTargetMode = 1;
            p.Samples = &sample;
            p.SampleCount = 1;
            p.Gamma = 1.2;
            // Kind 2 comes up one time in five, otherwise 0 or 1 with equal chance.
            record.Int(calls.Preview(rng() % 5 == 0 ? 2 : rng() % 2, &p));
        } else {
            TAreaColorParams a{};
            a.Size = 36;
            a.Image = first.Info();
            const TRect rect = SomeRect(rng, first);
            // Half the calls pass no rectangle, while the regions call below uses the drawn one in
            // either case.
            a.Rect = rng() % 2 == 0 ? &rect : nullptr;
            record.Int(calls.ExtractColor(&a));
            record.Raw(&a.Result, sizeof a.Result);
            const TReferenceArea area{rect.Left, rect.Top, rect.Right, rect.Bottom, 0, 3, 0};
            TAreasColorParams b{};
            b.Size = 40;
            b.Image = first.Info();
            b.Areas = &area;
            b.AreaCount = 1;
            record.Int(calls.ExtractRegionsColor(&b));
            record.Raw(&b.Result, sizeof b.Result);
        }
        record.Add(dest);
        record.Progress(progress);
        // Shows changes to the stored processings that the step's own output would not reveal.
        for (uint32_t kind = 0; kind < 6; ++kind) record.Int(calls.Available(kind));
    }
    // Read only after the last step, so a call that altered the curve set at the start would show
    // here.
    TCurveSetting back{};
    calls.GetCurve(&back);
    record.Raw(&back, sizeof back);
    return record.Take();
}

}  // namespace tintora::test
