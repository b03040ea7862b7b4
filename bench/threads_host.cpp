// Worker threads against one thread, as a host sees them through the
// exports alone: table application (a repetition), the automatic correction
// and a search with a fill on 24-bit noise of 1, 12 and 48 Mpx, on engines of
// 1, 2, 4 and 8 threads. Built with the Windows DLL's hosts, so that it also
// runs under Wine:
//   wine build-windows/tests/windows/tintora_threads_host.exe
// Prints, for every operation and size, the least time of each thread count
// over interleaved rounds and its ratio to one thread's (above 1: the
// threads lost).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tintora.h"

namespace {

constexpr int kSizes[][2] = {{1155, 866}, {4000, 3000}, {8000, 6000}};
constexpr const char *kSizeNames[] = {"1 Mpx", "12 Mpx", "48 Mpx"};
constexpr int kThreads[] = {1, 2, 4, 8};
constexpr const char *kOps[] = {"apply", "auto", "fill"};

struct Job {
    std::vector<uint8_t> Src, Dst;
    TCorrectionParams Correction{};
    TRepeatParams Repeat{};
    TSampleArea Sample{};
    TLayerOperationParams Fill{};
    TTREngine *Engines[4] = {};
};

void Prepare(Job &job, int width, int height) {
    job.Src.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    job.Dst.resize(job.Src.size());
    std::mt19937 rng(4321);
    for (uint8_t &b : job.Src) b = static_cast<uint8_t>(rng());
    const TImageInfo info{width, height, width * 3, 1, 3, job.Src.data()};
    TCorrectionParams &p = job.Correction;
    p.Size = 96;
    p.Image = info;
    p.DestBits = job.Dst.data();
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    job.Repeat = TRepeatParams{36, info, job.Dst.data(), nullptr};
    job.Sample = TSampleArea{100, 100, 101, 101, nullptr, info, 10};
    job.Fill = TLayerOperationParams{48, info, job.Dst.data(), &job.Sample, 1, nullptr, {}};
    job.Fill.Value.Color = TPixelBytes{{0, 0, 255, 255}};
    for (int t = 0; t < 4; ++t) {
        job.Engines[t] = TTRCreateEngine();
        if (job.Engines[t] == nullptr || TTREngineSetWorkerThreads(job.Engines[t], kThreads[t]) != 0 ||
            TTREngineDoImageOperation(job.Engines[t], ioColorCorrection, &p, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "engine setup failed\n");
            std::exit(1);
        }
    }
}

int32_t Run(Job &job, int op, TTREngine *engine) {
    switch (op) {
        case 0:
            return TTREngineDoRepeatedImageOperation(engine, ioColorCorrection, &job.Repeat, nullptr,
                                                     nullptr);
        case 1:
            return TTREngineDoImageOperation(engine, ioColorCorrection, &job.Correction, nullptr, nullptr);
        default:
            return TTREngineDoImageOperation(engine, ioLayerFill, &job.Fill, nullptr, nullptr);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::printf("tintora %s, %d rounds, least time of each\n", TTRGetLibraryVersion(), rounds);
    std::printf("%-22s %10s %10s %10s %10s   %s\n", "", "1 thread", "2", "4", "8", "N threads / 1 thread");
    for (int size = 0; size < 3; ++size) {
        Job job;
        Prepare(job, kSizes[size][0], kSizes[size][1]);
        // Calls per timing, so that one timing lasts a few milliseconds.
        const int calls = size == 0 ? 20 : size == 1 ? 2 : 1;
        for (int op = 0; op < 3; ++op) {
            double least[4] = {1e30, 1e30, 1e30, 1e30};
            for (int round = 0; round < rounds; ++round)
                for (int t = 0; t < 4; ++t) {
                    const auto start = std::chrono::steady_clock::now();
                    for (int c = 0; c < calls; ++c)
                        if (Run(job, op, job.Engines[t]) != 0) {
                            std::fprintf(stderr, "call failed\n");
                            return 1;
                        }
                    const std::chrono::duration<double, std::milli> took =
                        std::chrono::steady_clock::now() - start;
                    least[t] = std::min(least[t], took.count() / calls);
                }
            std::printf("%-6s %-15s %8.3fms %8.3fms %8.3fms %8.3fms   %.3f %.3f %.3f\n", kOps[op],
                        kSizeNames[size], least[0], least[1], least[2], least[3], least[1] / least[0],
                        least[2] / least[0], least[3] / least[0]);
        }
        for (TTREngine *engine : job.Engines) TTRFreeEngine(engine);
    }
    return 0;
}
