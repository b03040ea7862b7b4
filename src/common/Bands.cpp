/*
 * Rows are cut into contiguous bands, the caller keeping the first and a thread running each other
 * band that could get one. In RunBands the workers share an atomic count of finished rows and a
 * stop flag: each piece raises the count and wakes the caller, which alone talks to progress.
 * RunEachBand uses the same split and threads without either. Both join every thread before
 * returning, so work and part may refer to the caller's locals.
 */
#include "common/Bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FloatEnvironment.h"

namespace tintora {

namespace {

struct TBand {
    int32_t Index;
    int32_t First;
    int32_t Count;
};

// The first rows % bandCount bands take one extra row: 10 rows in 4 bands gives counts 3, 3, 2, 2
// starting at 0, 3, 6, 8.
std::vector<TBand> SplitRows(int32_t rows, int32_t bandCount) {
    std::vector<TBand> bands;
    int32_t first = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        const int32_t count = rows / bandCount + (b < rows % bandCount ? 1 : 0);
        bands.push_back(TBand{b, first, count});
        first += count;
    }
    return bands;
}

// Starts one thread per band after the first, which the caller keeps; a
// band whose thread cannot be started is left to the caller as well.
class TBandThreads {
public:
    TBandThreads(const std::vector<TBand> &bands, std::function<void(const TBand &)> run)
        : run_(std::move(run)) {
        for (size_t b = 1; b < bands.size(); ++b) {
            try {
                // The band is captured by value, while run_ is shared and may be called by several
                // threads at once.
                threads_.emplace_back([this, band = bands[b]] {
                    // Every thread computes as the exports do, whatever it
                    // inherited.
                    const platform::FloatEnvironmentScope environment;
                    run_(band);
                });
            } catch (const std::system_error &) {
                leftOver_.push_back(bands[b]);
            }
        }
    }
    // Joins on an exception too, since destroying a joinable std::thread ends the program.
    ~TBandThreads() { Join(); }
    TBandThreads(const TBandThreads &) = delete;
    TBandThreads &operator=(const TBandThreads &) = delete;

    const std::vector<TBand> &LeftOver() const { return leftOver_; }
    void Join() {
        for (std::thread &t : threads_)
            if (t.joinable()) t.join();
    }

private:
    // Declared before threads_ so that it is built before the first thread can call it.
    const std::function<void(const TBand &)> run_;
    std::vector<std::thread> threads_;
    std::vector<TBand> leftOver_;
};

}  // namespace

int32_t BandCount(int32_t rows, int32_t threads) {
    // Capping at rows leaves no band empty; zero or negative threads give 1.
    return std::max(1, std::min({threads, rows, kMaxWorkerThreads}));
}

Status RunBands(int32_t rows, int32_t threads, const TProgress &progress,
                const std::function<void(int32_t firstRow, int32_t rowCount)> &work) {
    const int32_t bandCount = BandCount(rows, threads);
    if (bandCount == 1) {
        for (int32_t y = 0; y < rows; ++y) {
            work(y, 1);
            if (!ReportRows(progress, y + 1, rows)) return Status::Cancelled;
        }
        return Status::Ok;
    }

    // Pieces small enough for progress to move often and a cancellation to
    // be heard soon, large enough to keep the bookkeeping out of the way.
    const int32_t piece = std::max(1, rows / (bandCount * 32));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> done{0};
    std::mutex mutex;
    std::condition_variable changed;
    const auto runBand = [&](const TBand &band) {
        for (int32_t y = band.First; y < band.First + band.Count && !stop.load(std::memory_order_relaxed);) {
            const int32_t n = std::min(piece, band.First + band.Count - y);
            work(y, n);
            y += n;
            done.fetch_add(n, std::memory_order_acq_rel);
            // Without the lock, the notification could fall between the caller's check of done and
            // its sleep, and be lost.
            const std::lock_guard<std::mutex> lock(mutex);
            changed.notify_one();
        }
    };

    const std::vector<TBand> bands = SplitRows(rows, bandCount);
    // Declared after the atomics, mutex and condition variable, so it is destroyed, and its
    // threads joined, before them.
    TBandThreads workers(bands, runBand);
    int32_t reported = 0;
    // Reports what is done now, when it is more than last time.
    const auto report = [&]() -> bool {
        const int32_t now = done.load(std::memory_order_acquire);
        if (now == reported) return true;
        reported = now;
        return ReportRows(progress, now, rows);
    };
    bool cancelled = false;
    std::vector<TBand> mine{bands[0]};
    mine.insert(mine.end(), workers.LeftOver().begin(), workers.LeftOver().end());
    for (const TBand &band : mine) {
        for (int32_t y = band.First; y < band.First + band.Count && !cancelled;) {
            const int32_t n = std::min(piece, band.First + band.Count - y);
            work(y, n);
            y += n;
            done.fetch_add(n, std::memory_order_acq_rel);
            cancelled = !report();
        }
    }
    // The caller's own bands are finished; it now sleeps until workers add rows. A refusal at the
    // last report still returns Cancelled, though every row is done.
    while (!cancelled && reported < rows) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done.load(std::memory_order_acquire) != reported; });
        lock.unlock();
        cancelled = !report();
    }
    if (cancelled) stop.store(true, std::memory_order_relaxed);
    workers.Join();
    return cancelled ? Status::Cancelled : Status::Ok;
}

// A bandCount above rows still calls part for the surplus bands, with a rowCount of 0.
void RunEachBand(int32_t rows, int32_t bandCount,
                 const std::function<void(int32_t band, int32_t firstRow, int32_t rowCount)> &part) {
    const std::vector<TBand> bands = SplitRows(rows, std::max(1, bandCount));
    if (bands.size() == 1) {
        part(0, 0, rows);
        return;
    }
    TBandThreads workers(bands, [&](const TBand &band) { part(band.Index, band.First, band.Count); });
    part(0, bands[0].First, bands[0].Count);
    for (const TBand &band : workers.LeftOver()) part(band.Index, band.First, band.Count);
}

}  // namespace tintora
