// Engines as a 32-bit Windows host uses them through tintora.dll: resolved by
// ordinal, each holding its own state, a stdcall progress callback with the
// host's pointer, GDI regions and global memory handles, engines on several
// host threads at once and worker threads inside one engine.
#include <cstring>
#include <thread>
#include <vector>

#include "DllHost.h"
// After windows.h, which DllHost.h includes.
#include <tlhelp32.h>

namespace tintora::host {
namespace {

using Bytes = std::vector<uint8_t>;
using DllEngines = DllTest;

// The host passes the log's own address as the user pointer, so several logs can be in use at once
// without shared state. Callback is static because the DLL takes a plain function pointer, which
// cannot carry an object.
struct UserLog {
    std::vector<double> Values;
    int CancelAt = 0;
    static int32_t TTR_CALL Callback(void *user, double progress) {
        auto *log = static_cast<UserLog *>(user);
        log->Values.push_back(progress);
        // The value is stored before the comparison, so CancelAt counts from 1: with CancelAt 2
        // the second report finds size 2 and returns 0 to cancel. A CancelAt of 0 never matches,
        // because the size is at least 1 here.
        return static_cast<int>(log->Values.size()) == log->CancelAt ? 0 : 1;
    }
};

// A correction confined to an elliptic GDI region, with a gray area so that
// the table is drawn through the engine's curve.
struct RegionJob {
    // Params holds raw pointers to Image.Bytes, Dest, Gray and Area of this same object. Keep a
    // job where it was built: a copy's Params would still point into the original.
    HostImage Image;
    Bytes Dest;
    TReferenceArea Gray{6, 3, 10, 6, 0, 2, 0};
    TClipArea Area{1, 1, 0, 0, nullptr};
    TCorrectionParams Params;
    explicit RegionJob(uint32_t seed, int32_t width = 20, int32_t height = 12) : Image(width, height) {
        // Dest needs its final size before its data pointer goes into Params; a later resize could
        // leave DestBits dangling.
        Dest.resize(Image.Bytes.size());
        Params = StretchCorrection(Image, Dest.data());
        // StretchCorrection has already filled the image with its own fixed pattern, so the seeded
        // one must come after it. Filling in place keeps the pixel pointer valid.
        Image.FillPattern(seed, 30, 210);
        Params.Image = Image.Info();
        Params.Areas = &Gray;
        Params.AreaCount = 1;
        Params.Gamma = 1.2;
        Area.Right = width - 1;
        Area.Bottom = height - 1;
        Params.Area = &Area;
    }
};

TEST_F(DllEngines, EachEngineKeepsItsOwnState) {
    TTREngine *a = dll_.TTRCreateEngine();
    TTREngine *b = dll_.TTRCreateEngine();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const TCurveSetting lagrange{ctLagrang, 0.0f};
    dll_.TTREngineSetCurve(a, &lagrange);
    TCurveSetting seen{};
    dll_.TTREngineGetCurve(b, &seen);
    EXPECT_EQ(seen.CurveType, static_cast<uint32_t>(ctBezier));

    RegionJob inA(3), inB(3), classic(3);
    ASSERT_EQ(dll_.TTREngineDoImageOperation(a, ioColorCorrection, &inA.Params, nullptr, nullptr), TTR_OK);
    ASSERT_EQ(dll_.TTREngineDoImageOperation(b, ioColorCorrection, &inB.Params, nullptr, nullptr), TTR_OK);
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &classic.Params, nullptr), TTR_OK);
    EXPECT_NE(inA.Dest, inB.Dest) << "a draws with its own curve";
    EXPECT_EQ(inB.Dest, classic.Dest) << "an engine does what the classic export does";
    EXPECT_EQ(dll_.TTREngineIsRepeatedOperationAvailable(a, 0), -1);
    EXPECT_EQ(dll_.TTREngineIsRepeatedOperationAvailable(b, 1), 0);

    // A preset loaded into a, applied to a real movable global block.
    TempDirectory dir;
    const std::string file = dir.File("engine preset.hvp");
    ASSERT_EQ(dll_.TTREngineSaveLastProcessing(a, file.c_str(), 0), TTR_OK);
    ASSERT_EQ(dll_.TTREngineSetPresetFile(a, file.c_str()), TTR_OK);
    HGLOBAL bitmap = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 12 * 4);
    auto *head = static_cast<uint8_t *>(GlobalLock(bitmap));
    const uint32_t headerSize = 40;
    const int32_t width = 3, height = 4;
    const uint16_t planes = 1, bits = 24;
    std::memcpy(head, &headerSize, 4);
    std::memcpy(head + 4, &width, 4);
    std::memcpy(head + 8, &height, 4);
    std::memcpy(head + 12, &planes, 2);
    std::memcpy(head + 14, &bits, 2);
    for (int i = 40; i < 88; ++i) head[i] = static_cast<uint8_t>(60 + i);
    GlobalUnlock(bitmap);
    EXPECT_EQ(dll_.TTREngineApplyPresetCorrection(b, bitmap), TTR_NO_PRESET);
    EXPECT_EQ(dll_.TTRApplyPresetCorrection(bitmap), TTR_NO_PRESET);
    EXPECT_EQ(dll_.TTREngineApplyPresetCorrection(a, bitmap), TTR_OK);
    EXPECT_EQ(GlobalFlags(bitmap) & GMEM_LOCKCOUNT, 0u);
    GlobalFree(bitmap);

    dll_.TTRFreeEngine(a);
    dll_.TTRFreeEngine(b);
    dll_.TTRFreeEngine(nullptr);
}

TEST_F(DllEngines, StdcallProgressGetsTheHostPointer) {
    TTREngine *e = dll_.TTRCreateEngine();
    HostImage image(5, 4);
    Bytes dest(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, dest.data());
    UserLog log;
    ASSERT_EQ(dll_.TTREngineDoImageOperation(e, ioColorCorrection, &p, &UserLog::Callback, &log), TTR_OK);
    EXPECT_EQ(log.Values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    UserLog cancel;
    cancel.CancelAt = 2;
    EXPECT_EQ(dll_.TTREngineDoImageOperation(e, ioLayerCorrection, &p, &UserLog::Callback, &cancel),
              TTR_BAD_ARGUMENT)
        << "no samples: refused before any row";
    const TRepeatParams repeat{36, image.Info(), dest.data(), nullptr};
    EXPECT_EQ(
        dll_.TTREngineDoRepeatedImageOperation(e, ioColorCorrection, &repeat, &UserLog::Callback, &cancel),
        TTR_CANCELLED);
    EXPECT_EQ(cancel.Values, (std::vector<double>{0.25, 0.5}));
    dll_.TTRFreeEngine(e);
}

// Host threads, each with its engine, correcting through GDI regions at the
// same time: every result equals the same call made alone.
TEST_F(DllEngines, EnginesOnSeveralHostThreads) {
    constexpr int kThreads = 6;
    const auto run = [this](int t) {
        RegionJob job(static_cast<uint32_t>(t + 1));
        HRGN region = CreateEllipticRgn(0, 0, 18, 11);
        job.Area.Region = region;
        TTREngine *e = dll_.TTRCreateEngine();
        const TCurveSetting curve{static_cast<uint32_t>(1 + t % 5), 0.3f};
        dll_.TTREngineSetCurve(e, &curve);
        Bytes result;
        for (int round = 0; round < 3; ++round) {
            if (dll_.TTREngineDoImageOperation(e, ioColorCorrection, &job.Params, nullptr, nullptr) != TTR_OK)
                break;
            result.insert(result.end(), job.Dest.begin(), job.Dest.end());
            const int32_t n = dll_.TTREngineGetLastProcessing(e, 0, nullptr, 0);
            Bytes block(static_cast<size_t>(n > 0 ? n : 0));
            dll_.TTREngineGetLastProcessing(e, 0, block.data(), n);
            result.insert(result.end(), block.begin(), block.end());
        }
        dll_.TTRFreeEngine(e);
        DeleteObject(region);
        return result;
    };
    std::vector<Bytes> alone(kThreads), together(kThreads);
    for (int t = 0; t < kThreads; ++t) alone[t] = run(t);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { together[t] = run(t); });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_FALSE(alone[t].empty()) << "thread " << t;
        EXPECT_TRUE(together[t] == alone[t]) << "thread " << t;
    }
}

// Progress values and the thread they were reported on.
struct Seen {
    UserLog Log;
    // Taken at construction, so a Seen must be created on the same thread that calls the engine.
    DWORD Thread = GetCurrentThreadId();
    bool Elsewhere = false;
    static int32_t TTR_CALL Callback(void *user, double progress) {
        auto *s = static_cast<Seen *>(user);
        // The flag is never cleared, so one report from a wrong thread is enough to fail the test.
        if (GetCurrentThreadId() != s->Thread) s->Elsewhere = true;
        return UserLog::Callback(&s->Log, progress);
    }
};

// Worker threads inside the DLL: the same bytes as one thread, progress on
// the host's thread rising to 1.0, and a cancellation that returns 3.
TEST_F(DllEngines, WorkerThreadsGiveTheSameBytes) {
    TTREngine *one = dll_.TTRCreateEngine();
    TTREngine *four = dll_.TTRCreateEngine();
    ASSERT_EQ(dll_.TTREngineSetWorkerThreads(four, 4), TTR_OK);
    EXPECT_EQ(dll_.TTREngineGetWorkerThreads(four), 4);
    EXPECT_EQ(dll_.TTREngineGetWorkerThreads(one), 1);
    // Large enough to be worth splitting for the shipped library.
    RegionJob single(9, 1024, 1200), banded(9, 1024, 1200);
    single.Params.Area = banded.Params.Area = nullptr;
    ASSERT_EQ(dll_.TTREngineDoImageOperation(one, ioColorCorrection, &single.Params, nullptr, nullptr),
              TTR_OK);
    Seen seen;
    ASSERT_EQ(dll_.TTREngineDoImageOperation(four, ioColorCorrection, &banded.Params, &Seen::Callback, &seen),
              TTR_OK);
    EXPECT_TRUE(banded.Dest == single.Dest);
    EXPECT_FALSE(seen.Elsewhere) << "progress on the calling thread";
    ASSERT_FALSE(seen.Log.Values.empty());
    for (size_t i = 1; i < seen.Log.Values.size(); ++i) EXPECT_LT(seen.Log.Values[i - 1], seen.Log.Values[i]);
    EXPECT_EQ(seen.Log.Values.back(), 1.0);

    Seen cancelled;
    cancelled.Log.CancelAt = 1;
    EXPECT_EQ(
        dll_.TTREngineDoImageOperation(four, ioColorCorrection, &banded.Params, &Seen::Callback, &cancelled),
        TTR_CANCELLED);
    EXPECT_EQ(cancelled.Log.Values.size(), 1u);
    dll_.TTRFreeEngine(one);
    dll_.TTRFreeEngine(four);
}

// The point measurement through the DLL's stdcall exports: kept per
// engine, refused when out of range, and measuring per channel on any
// number of worker threads alike.
TEST_F(DllEngines, PointMeasurementIsKeptAndMeasuresOnAnyThreads) {
    TTREngine *one = dll_.TTRCreateEngine();
    TTREngine *four = dll_.TTRCreateEngine();
    ASSERT_EQ(dll_.TTREngineSetWorkerThreads(four, 4), TTR_OK);
    const TPointMeasurement balanced{pmBalanced, 0.05f, 0.02f};
    const TPointMeasurement bad{pmBalanced, 60.0f, 0.0f};
    for (TTREngine *e : {one, four}) {
        ASSERT_EQ(dll_.TTREngineSetPointMeasurement(e, &balanced), TTR_OK);
        EXPECT_EQ(dll_.TTREngineSetPointMeasurement(e, &bad), TTR_BAD_ARGUMENT);
    }
    TPointMeasurement read{};
    ASSERT_EQ(dll_.TTREngineGetPointMeasurement(four, &read), TTR_OK);
    EXPECT_EQ(read.Method, pmBalanced);
    EXPECT_EQ(read.ClipHigh, 0.02f);
    // Large enough to be worth splitting for the shipped library.
    RegionJob single(11, 1024, 1200), banded(11, 1024, 1200);
    single.Params.Area = banded.Params.Area = nullptr;
    ASSERT_EQ(dll_.TTREngineDoImageOperation(one, ioColorCorrection, &single.Params, nullptr, nullptr),
              TTR_OK);
    ASSERT_EQ(dll_.TTREngineDoImageOperation(four, ioColorCorrection, &banded.Params, nullptr, nullptr),
              TTR_OK);
    EXPECT_TRUE(banded.Dest == single.Dest);
    dll_.TTRFreeEngine(one);
    dll_.TTRFreeEngine(four);
}

// The threads of this process, as the system lists them.
size_t ProcessThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// An engine's workers are started by its first call that splits a picture,
// kept for the next and gone once the engine is freed.
TEST_F(DllEngines, WorkerThreadsLiveAsLongAsTheirEngine) {
    RegionJob job(4, 1024, 1200);
    job.Params.Area = nullptr;
    const size_t before = ProcessThreads();
    ASSERT_GT(before, 0u);
    TTREngine *engine = dll_.TTRCreateEngine();
    ASSERT_EQ(dll_.TTREngineSetWorkerThreads(engine, 3), TTR_OK);
    ASSERT_EQ(dll_.TTREngineDoImageOperation(engine, ioColorCorrection, &job.Params, nullptr, nullptr),
              TTR_OK);
    EXPECT_EQ(ProcessThreads(), before + 2);
    ASSERT_EQ(dll_.TTREngineDoImageOperation(engine, ioColorCorrection, &job.Params, nullptr, nullptr),
              TTR_OK);
    EXPECT_EQ(ProcessThreads(), before + 2) << "the same workers again";
    dll_.TTRFreeEngine(engine);
    EXPECT_EQ(ProcessThreads(), before);
}

}  // namespace
}  // namespace tintora::host
