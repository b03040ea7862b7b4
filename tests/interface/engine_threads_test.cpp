// Engines on many threads at once: every thread works through its own series
// of mixed jobs on its own engine (one of them on the built-in engine through
// the classic exports), and every record must equal that of the same series
// run alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "repeat/TestFiles.h"
#include "support/EngineWork.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 8;
constexpr int kJobsPerThread = 5;

// The records of one thread's series: jobs t, t + kThreads, ... on one
// engine, which keeps what each job leaves for the next.
std::vector<Bytes> RunSeries(int thread, const std::string &directory) {
    TTREngine *engine = thread == 0 ? nullptr : TTRCreateEngine();
    std::vector<Bytes> records;
    if (thread != 0 && engine == nullptr) return records;
    test::EngineCalls calls(engine);
    for (int j = 0; j < kJobsPerThread; ++j)
        records.push_back(
            test::RunEngineJob(calls, static_cast<uint32_t>(1000 + thread + j * kThreads), directory));
    TTRFreeEngine(engine);
    return records;
}

TEST(EngineThreads, ConcurrentSeriesMatchTheSameCallsOneAfterAnother) {
    test::TempDir dir;
    std::vector<std::vector<Bytes>> alone(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        test::ResetLibraryState();
        alone[t] = RunSeries(t, dir.File(""));
        ASSERT_EQ(alone[t].size(), static_cast<size_t>(kJobsPerThread)) << "thread " << t;
    }

    test::ResetLibraryState();
    std::vector<std::vector<Bytes>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&together, &dir, t] { together[t] = RunSeries(t, dir.File("")); });
    for (std::thread &th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(together[t].size(), alone[t].size()) << "thread " << t;
        for (size_t j = 0; j < alone[t].size(); ++j)
            EXPECT_TRUE(together[t][j] == alone[t][j]) << "thread " << t << " job " << j;
    }
    test::ResetLibraryState();
}

}  // namespace
}  // namespace tintora
