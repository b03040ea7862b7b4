// Worker threads: an engine that splits pictures into bands gives results
// bit-identical to one thread's, reports progress on the caller's thread in
// increasing order ending at 1.0, and stops every band on a cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "common/Bands.h"
#include "platform/FaultInjection.h"
#include "repeat/TestFiles.h"
#include "support/EngineWork.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tintora.h"

#if defined(__linux__)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

// Frees the engine at the end of its scope, also when an assertion leaves the test early.
struct EngineDeleter {
    void operator()(TTREngine *e) const { TTRFreeEngine(e); }
};
using Engine = std::unique_ptr<TTREngine, EngineDeleter>;

// Sets the thread count before the engine has done any work. Failures are recorded but do not stop
// the caller, since the function returns a value.
Engine EngineWithThreads(int32_t threads) {
    Engine e(TTRCreateEngine());
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(TTREngineSetWorkerThreads(e.get(), threads), TTR_OK);
    return e;
}

TEST(WorkerThreads, SettingIsCheckedAndKept) {
    Engine e(TTRCreateEngine());
    EXPECT_EQ(TTREngineGetWorkerThreads(e.get()), 1) << "one thread by default";
    struct Case {
        int32_t threads;
        int32_t status;
        int32_t after;
    };
    // The order matters, as all cases run on one engine: the three refused values must leave the 4
    // set by the first case, and only then do the upper and lower limits replace it.
    const Case cases[] = {{4, TTR_OK, 4},
                          {0, TTR_BAD_ARGUMENT, 4},
                          {-3, TTR_BAD_ARGUMENT, 4},
                          {kMaxWorkerThreads + 1, TTR_BAD_ARGUMENT, 4},
                          {kMaxWorkerThreads, TTR_OK, kMaxWorkerThreads},
                          {1, TTR_OK, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(TTREngineSetWorkerThreads(e.get(), c.threads), c.status) << c.threads;
        EXPECT_EQ(TTREngineGetWorkerThreads(e.get()), c.after) << c.threads;
    }
    EXPECT_EQ(TTREngineSetWorkerThreads(nullptr, 2), TTR_BAD_ARGUMENT);
    // 0 is never a valid setting, so it cannot be mistaken for a real thread count.
    EXPECT_EQ(TTREngineGetWorkerThreads(nullptr), 0);
}

// Progress values and whether any came from a thread other than the caller's.
struct CallerLog {
    // The test fills in caller with its own thread id before the run; the callback compares each
    // report's thread with it.
    std::vector<double> values;
    bool elsewhere = false;
    std::thread::id caller;
    static int32_t TTR_CALL Callback(void *user, double value) {
        auto *l = static_cast<CallerLog *>(user);
        l->values.push_back(value);
        if (std::this_thread::get_id() != l->caller) l->elsewhere = true;
        return 1;
    }
};

// Counts the reports and cancels at the second.
int32_t TTR_CALL CancelSecond(void *user, double) {
    // The count goes up before the comparison: the first report gives 1 < 2 and goes on, the
    // second gives 2 < 2, which is 0 and cancels.
    return ++*static_cast<int *>(user) < 2;
}

// Records the values and cancels at the second report.
struct CancelLog {
    std::vector<double> values;
    static int32_t TTR_CALL Callback(void *user, double value) {
        auto *l = static_cast<CancelLog *>(user);
        l->values.push_back(value);
        return l->values.size() < 2 ? 1 : 0;
    }
};

// Every row once, on whatever thread; progress on the caller's thread only,
// rising strictly and ending at exactly 1.0. One pool serves every call, as
// an engine's does, growing and shrinking with the thread count.
TEST(WorkerThreads, BandsCoverEveryRowOnceAndReportOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    TBandWorkers pool;
    for (const int32_t rows : {1, 2, 7, 64, 1000, 4099})
        for (const int32_t threads : {1, 2, 3, 8, kMaxWorkerThreads, 3}) {
            const TBandWorkersScope scope(&pool, threads);
            std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
            CallerLog log{{}, false, caller};
            const TProgress progress(CallerLog::Callback, &log);
            const Status s = RunBands(rows, kBandBytes, threads, progress, [&](int32_t first, int32_t count) {
                for (int32_t y = first; y < first + count; ++y) seen[static_cast<size_t>(y)]++;
            });
            ASSERT_EQ(s, Status::Ok) << rows << " rows, " << threads << " threads";
            for (int32_t y = 0; y < rows; ++y)
                ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << "row " << y;
            EXPECT_FALSE(log.elsewhere) << rows << " rows, " << threads << " threads";
            ASSERT_FALSE(log.values.empty());
            for (size_t i = 1; i < log.values.size(); ++i) ASSERT_LT(log.values[i - 1], log.values[i]);
            EXPECT_EQ(log.values.back(), 1.0) << rows << " rows, " << threads << " threads";
            if (threads == 1) {
                EXPECT_EQ(log.values.size(), static_cast<size_t>(rows)) << "a report per row";
            }
        }
}

// Without an engine's pool (no scope) the call starts threads of its own.
TEST(WorkerThreads, CancellationStopsEveryBand) {
    constexpr int32_t rows = 20000;
    for (const int32_t threads : {2, 4, 8}) {
        std::atomic<int32_t> handled{0};
        std::atomic<bool> returned{false};
        std::atomic<int32_t> lateCalls{0};
        int reports = 0;
        const TProgress progress(CancelSecond, &reports);
        const Status s = RunBands(rows, kBandBytes, threads, progress, [&](int32_t, int32_t count) {
            if (returned.load()) ++lateCalls;
            // Long enough per row that no band can finish before the
            // cancellation is heard.
            std::this_thread::sleep_for(std::chrono::microseconds(20 * count));
            handled += count;
        });
        returned = true;
        EXPECT_EQ(s, Status::Cancelled) << threads << " threads";
        EXPECT_EQ(reports, 2) << "no report after the cancelling one";
        EXPECT_LT(handled.load(), rows / 2) << threads << " threads: the bands went on";
        EXPECT_EQ(lateCalls.load(), 0) << "no band works after the call returned";
    }
}

// A picture with less work than two bands' worth stays on the caller's
// thread whatever the thread count; a larger one is shared out, each band
// holding at least a band's worth.
TEST(WorkerThreads, SmallPicturesStayOnTheCaller) {
    // Bands as the shipped library makes them, for this test only.
    struct ShippedBands {
        ShippedBands() { platform::SetSmallestBandBytes(0); }
        ~ShippedBands() { platform::SetSmallestBandBytes(1); }
    } shipped;
    struct Case {
        int32_t rows;
        int64_t rowBytes;
        int32_t threads;
        int32_t bands;
    };
    const Case cases[] = {{1000, 3000, 8, 2},
                          {1000, kBandBytes / 1000, 8, 1},
                          {1, kBandBytes * 64, 8, 1},
                          {3, kBandBytes * 64, 8, 3},
                          {12000, 12000, 8, 8},
                          {12000, 12000, 200, kMaxWorkerThreads},
                          {INT32_MAX, INT32_MAX, 16, 16},
                          {0, kBandBytes, 8, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(BandCount(c.rows, c.rowBytes, c.threads), c.bands)
            << c.rows << " rows of " << c.rowBytes << " bytes on " << c.threads << " threads";

    TBandWorkers pool;
    const TBandWorkersScope scope(&pool, 8);
    const std::thread::id caller = std::this_thread::get_id();
    for (const int64_t rowBytes : {kBandBytes / 64 - 1, kBandBytes / 4}) {
        const bool split = rowBytes * 128 >= 2 * kBandBytes;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        // A split picture's pieces wait (2 s at most) until a second thread
        // has taken one, however late a worker wakes on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        ASSERT_EQ(
            RunBands(128, rowBytes, 8, TProgress(),
                     [&](int32_t, int32_t) {
                         std::unique_lock<std::mutex> lock(mutex);
                         threads.insert(std::this_thread::get_id());
                         while (split && threads.size() < 2 && std::chrono::steady_clock::now() < deadline) {
                             lock.unlock();
                             std::this_thread::yield();
                             lock.lock();
                         }
                     }),
            Status::Ok);
        if (split)
            EXPECT_GT(threads.size(), 1u) << rowBytes << " bytes a row";
        else
            EXPECT_EQ(threads, std::set<std::thread::id>{caller}) << rowBytes << " bytes a row";
    }
}

#if defined(__linux__)
// The threads of this process, as the system lists them.
size_t ProcessThreads() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// An engine starts its workers at its first call that splits a picture,
// keeps them for the calls after it (no more, no fewer), stops those beyond
// a lowered count at its next call and joins the rest when it is freed. The
// classic exports and an engine of one thread start none.
TEST(WorkerThreads, EnginesKeepTheirWorkersUntilFreed) {
    test::TestImage image(64, 48, 3, 1);
    std::mt19937 rng(3);
    image.FillRandom(rng);
    Bytes dest(image.Bytes.size());
    TCorrectionParams p = test::StretchParams(image.Info(), dest.data());
    // A thread started and joined first: a sanitizer's own thread, started
    // with the process's second, is then already counted.
    std::thread([] {}).join();
    const size_t before = ProcessThreads();
    const auto correct = [&](TTREngine *engine) {
        ASSERT_EQ(engine != nullptr ? TTREngineDoImageOperation(engine, 0, &p, nullptr, nullptr)
                                    : TTRDoImageOperation(0, &p, nullptr),
                  TTR_OK);
    };
    correct(nullptr);
    EXPECT_EQ(ProcessThreads(), before) << "the classic exports";
    Engine one = EngineWithThreads(1);
    correct(one.get());
    EXPECT_EQ(ProcessThreads(), before) << "one thread";

    TTREngine *engine = TTRCreateEngine();
    ASSERT_EQ(TTREngineSetWorkerThreads(engine, 4), TTR_OK);
    EXPECT_EQ(ProcessThreads(), before) << "nothing started before a call";
    correct(engine);
    EXPECT_EQ(ProcessThreads(), before + 3) << "three workers beside the caller";
    for (int i = 0; i < 3; ++i) correct(engine);
    EXPECT_EQ(ProcessThreads(), before + 3) << "the same workers again";
    ASSERT_EQ(TTREngineSetWorkerThreads(engine, 2), TTR_OK);
    correct(engine);
    EXPECT_EQ(ProcessThreads(), before + 1) << "trimmed to the new count";
    TTRFreeEngine(engine);
    EXPECT_EQ(ProcessThreads(), before) << "joined when freed";
}

#if !defined(__SANITIZE_THREAD__)  // which ends a forked child that starts threads
// A child forked from a process whose engine has workers holds none of
// them: its calls on that engine still give one thread's bytes, and
// lowering the count or freeing the engine there waits for nothing.
TEST(WorkerThreads, ForkedChildGoesOnWithoutTheParentsWorkers) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly has no fork";
#endif
#if defined(RUNNING_ON_VALGRIND)
    // The child cannot free the start records of threads it does not have:
    // memcheck would count them lost in the child.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "under valgrind";
#endif
    test::TestImage image(64, 48, 3, 1);
    std::mt19937 rng(8);
    image.FillRandom(rng);
    Bytes expected(image.Bytes.size()), dest(image.Bytes.size());
    TCorrectionParams p = test::StretchParams(image.Info(), expected.data());
    p.Gamma = 1.4;
    Engine one = EngineWithThreads(1);
    ASSERT_EQ(TTREngineDoImageOperation(one.get(), 0, &p, nullptr, nullptr), TTR_OK);
    TTREngine *four = TTRCreateEngine();
    ASSERT_EQ(TTREngineSetWorkerThreads(four, 4), TTR_OK);
    p.DestBits = dest.data();
    ASSERT_EQ(TTREngineDoImageOperation(four, 0, &p, nullptr, nullptr), TTR_OK) << "the workers started";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool same = true;
        for (const int32_t threads : {4, 2}) {
            std::fill(dest.begin(), dest.end(), uint8_t{0});
            same = same && TTREngineSetWorkerThreads(four, threads) == TTR_OK &&
                   TTREngineDoImageOperation(four, 0, &p, nullptr, nullptr) == TTR_OK && dest == expected;
        }
        TTRFreeEngine(four);
        _exit(same ? 0 : 1);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the child hung";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed (exit status " << status << ")";
    TTRFreeEngine(four);
}
#endif
#endif

// The same mixed jobs (every operation kind, repetitions, blocks, files,
// presets) on pictures large enough to split, with one thread and with
// several: identical records.
TEST(WorkerThreads, MatchOneThreadBitForBit) {
    test::TempDir dir;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // A new engine for each seed, and below for each thread count, since a job leaves stored
        // processings behind that would alter the next record.
        Engine one = EngineWithThreads(1);
        test::EngineCalls single(one.get(), false);
        const Bytes expected = test::RunEngineJob(single, seed, dir.File(""), 4);
        for (const int32_t threads : {2, 3, 8}) {
            Engine many = EngineWithThreads(threads);
            test::EngineCalls banded(many.get(), false);
            // Compared inside EXPECT_TRUE so that a mismatch names the job and the thread count
            // without printing both records.
            EXPECT_TRUE(test::RunEngineJob(banded, seed, dir.File(""), 4) == expected)
                << "job " << seed << ", " << threads << " threads";
        }
    }
}

// Pictures whose stored rows share bytes: a RowStride of 0 or shorter than a
// row, either way up, in place and into a buffer of their own. Every call
// that writes pixels gives the bytes one thread gives (under
// ThreadSanitizer: without a race).
TEST(WorkerThreads, RowsThatShareBytesGiveOneThreadsBytes) {
    constexpr int32_t width = 2048, height = 16, bpp = 3, rowBytes = width * bpp;
    struct Geometry {
        const char *name;
        int32_t stride;
        int32_t orientation;
    };
    const Geometry geometries[] = {{"stride 0, bottom-up", 0, 0},
                                   {"stride 0, top-down", 0, 1},
                                   {"half a row, top-down", rowBytes / 2, 1},
                                   {"a byte short of a row, bottom-up", rowBytes - 1, 0},
                                   {"minus half a row, top-down", -rowBytes / 2, 1},
                                   {"minus a pixel short of a row, bottom-up", -(rowBytes - bpp), 0}};
    // Each call: a status and the bytes it left, for one engine.
    const auto run = [](TTREngine *engine, const Geometry &g, bool inPlace) {
        const int64_t stride = g.stride < 0 ? -int64_t{g.stride} : g.stride;
        const size_t size = static_cast<size_t>(stride * (height - 1) + rowBytes);
        // Row 0 of the buffer holds the highest address of a negative stride.
        const size_t bitsAt = g.stride < 0 ? size - rowBytes : 0;
        Bytes source(size);
        std::mt19937 rng(11);
        for (uint8_t &b : source) b = static_cast<uint8_t>(rng() % 200 + 20);
        Bytes record;
        const auto call = [&](const std::function<int32_t(const TImageInfo &, void *)> &operation) {
            Bytes image = source;
            Bytes dest(size, 0xEE);
            const TImageInfo info{width, height, g.stride, g.orientation, bpp, image.data() + bitsAt};
            const int32_t status =
                operation(info, inPlace ? info.Bits : static_cast<void *>(dest.data() + bitsAt));
            record.push_back(static_cast<uint8_t>(status));
            record.insert(record.end(), image.begin(), image.end());
            record.insert(record.end(), dest.begin(), dest.end());
        };
        for (uint32_t kind = 0; kind <= 5; ++kind) {
            // The sample: the first pixels of the picture's top row.
            const auto sampleOf = [](const TImageInfo &info) {
                return TSampleArea{0, 0, 64, 1, nullptr, info, 20};
            };
            call([&](const TImageInfo &info, void *dest) {
                const TSampleArea sample = sampleOf(info);
                if (kind <= 1) {
                    TCorrectionParams p = test::StretchParams(info, dest, &sample, 1);
                    p.Gamma = 1.3;
                    return TTREngineDoImageOperation(engine, kind, &p, nullptr, nullptr);
                }
                TLayerOperationParams p{48, info, dest, &sample, 1, nullptr, {}};
                if (kind == ioLayerJpegFilter)
                    p.Value.Passes = 2;
                else
                    p.Value.Color = TPixelBytes{{200, 40, 90, 0}};
                return TTREngineDoImageOperation(engine, kind, &p, nullptr, nullptr);
            });
            call([&](const TImageInfo &info, void *dest) {
                const TRepeatParams p{36, info, dest, nullptr};
                return TTREngineDoRepeatedImageOperation(engine, kind, &p, nullptr, nullptr);
            });
            if (kind <= 1)
                call([&](const TImageInfo &info, void *dest) {
                    const TSampleArea sample = sampleOf(info);
                    TCorrectionParams c = test::StretchParams(info, dest, &sample, 1);
                    c.Gamma = 0.7;
                    const TPreviewParams p = test::PreviewOf(c);
                    return TTREngineDoImageOperationPreview(engine, kind, &p);
                });
        }
        return record;
    };
    for (const Geometry &g : geometries)
        for (const bool inPlace : {true, false}) {
            Engine one = EngineWithThreads(1);
            const Bytes expected = run(one.get(), g, inPlace);
            Engine many = EngineWithThreads(4);
            EXPECT_TRUE(run(many.get(), g, inPlace) == expected)
                << g.name << (inPlace ? ", in place" : ", into a buffer of its own");
        }
}

// A tall picture corrected on four threads, cancelled at the second report:
// status 3, the stored processing kept, and every row either as it was or
// as the finished correction leaves it.
TEST(WorkerThreads, CancelledCorrectionWritesWholeRowsOnly) {
    test::TestImage image(96, 800, 3, 0);
    std::mt19937 rng(5);
    image.FillRandom(rng);
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = image.Info();
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.3;
    Bytes first(image.Bytes.size());
    p.DestBits = first.data();
    Engine engine = EngineWithThreads(4);
    ASSERT_EQ(TTREngineDoImageOperation(engine.get(), 0, &p, nullptr, nullptr), TTR_OK)
        << "a processing to keep";
    const int32_t stored = TTREngineGetLastProcessing(engine.get(), 0, nullptr, 0);
    Bytes before(static_cast<size_t>(stored));
    TTREngineGetLastProcessing(engine.get(), 0, before.data(), stored);

    Bytes dest(image.Bytes.size(), 0xEE);
    p.DestBits = dest.data();
    p.Gamma = 1.0;
    Bytes finishedPlain(image.Bytes.size());
    {
        TCorrectionParams q = p;
        q.DestBits = finishedPlain.data();
        Engine reference = EngineWithThreads(1);
        ASSERT_EQ(TTREngineDoImageOperation(reference.get(), 0, &q, nullptr, nullptr), TTR_OK);
    }
    CancelLog log;
    const int32_t status = TTREngineDoImageOperation(engine.get(), 0, &p, CancelLog::Callback, &log);
    if (status == TTR_OK) {
        // On a loaded machine the workers may map every row before the
        // caller reports a second time: then the picture is whole.
        EXPECT_TRUE(dest == finishedPlain);
        GTEST_SKIP() << "every row was mapped before the second report";
    }
    EXPECT_EQ(status, TTR_CANCELLED);
    ASSERT_EQ(log.values.size(), 2u);
    EXPECT_LT(log.values[0], log.values[1]);
    EXPECT_LT(log.values[1], 1.0);

    const size_t rowBytes = static_cast<size_t>(image.RowStride);
    int32_t written = 0;
    for (int32_t y = 0; y < image.Height; ++y) {
        const size_t at = static_cast<size_t>(y) * rowBytes;
        const Bytes row(dest.begin() + static_cast<std::ptrdiff_t>(at),
                        dest.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
        const Bytes done(finishedPlain.begin() + static_cast<std::ptrdiff_t>(at),
                         finishedPlain.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
        if (row == done) {
            ++written;
            continue;
        }
        for (size_t i = 0; i < static_cast<size_t>(image.Width) * 3; ++i)
            ASSERT_EQ(row[i], 0xEE) << "row " << y << " is neither untouched nor finished";
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, image.Height) << "the bands stopped";

    Bytes after(static_cast<size_t>(stored));
    EXPECT_EQ(TTREngineGetLastProcessing(engine.get(), 0, after.data(), stored), stored);
    EXPECT_TRUE(after == before) << "a cancelled operation stores nothing";
}

}  // namespace
}  // namespace tintora
