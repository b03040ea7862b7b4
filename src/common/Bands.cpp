#include "common/Bands.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Waiting.h"

namespace tintora {

namespace {

// The pool of the engine whose call runs on this thread, if any.
thread_local TBandWorkers *currentWorkers = nullptr;

struct TBand {
    int32_t First;
    int32_t Count;
};

std::vector<TBand> SplitRows(int32_t rows, int32_t bandCount) {
    std::vector<TBand> bands;
    int32_t first = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        const int32_t count = rows / bandCount + (b < rows % bandCount ? 1 : 0);
        bands.push_back(TBand{first, count});
        first += count;
    }
    return bands;
}

// A task handed to helpers for the length of one banded call: to the pool
// of the running engine call, or to threads of the call's own. The task is
// taken back (from helpers that have not begun it) and the others waited
// for before it goes out of scope, also when the caller's part throws.
class TBandTeam {
public:
    TBandTeam(int32_t helpers, const std::function<void()> &task)
        : workers_(currentWorkers != nullptr ? currentWorkers : &own_.emplace()) {
        workers_->Start(helpers, task);
    }
    ~TBandTeam() { Finish(); }
    TBandTeam(const TBandTeam &) = delete;
    TBandTeam &operator=(const TBandTeam &) = delete;

    void Finish() {
        if (!finished_) workers_->Finish();
        finished_ = true;
    }

private:
    std::optional<TBandWorkers> own_;
    TBandWorkers *workers_;
    bool finished_ = false;
};

}  // namespace

TBandWorkersScope::TBandWorkersScope(TBandWorkers *workers, int32_t threads) : outer_(currentWorkers) {
    if (workers != nullptr) workers->Trim(threads - 1);
    currentWorkers = workers;
}

TBandWorkersScope::~TBandWorkersScope() {
    currentWorkers = outer_;
}

int32_t BandCount(int32_t rows, int64_t rowBytes, int32_t threads) {
    // Below 2^31 rows of below 2^31 bytes: the product fits.
    const int64_t bytes = int64_t{std::max(rows, 0)} * std::max(rowBytes, int64_t{0});
    const int64_t worth = std::max(int64_t{1}, bytes / platform::detail::SmallestBandBytes(kBandBytes));
    return static_cast<int32_t>(
        std::max(int64_t{1}, std::min({int64_t{threads}, int64_t{rows}, int64_t{kMaxWorkerThreads}, worth})));
}

Status RunBands(int32_t rows, int64_t rowBytes, int32_t threads, const TProgress &progress,
                const std::function<void(int32_t firstRow, int32_t rowCount)> &work) {
    const int32_t bandCount = BandCount(rows, rowBytes, threads);
    if (bandCount == 1) {
        for (int32_t y = 0; y < rows; ++y) {
            work(y, 1);
            if (!ReportRows(progress, y + 1, rows)) return Status::Cancelled;
        }
        return Status::Ok;
    }

    // Pieces small enough for progress to move often, a cancellation to be
    // heard soon and the threads to share the rows evenly whenever each of
    // them begins, large enough to keep the bookkeeping out of the way.
    // Every thread takes the next piece nobody has taken.
    const int32_t piece = std::max(1, rows / (bandCount * 32));
    const int32_t pieces = (rows - 1) / piece + 1;
    std::atomic<int32_t> next{0};
    const auto take = [&](int32_t &first, int32_t &count) {
        const int32_t p = next.fetch_add(1, std::memory_order_relaxed);
        if (p >= pieces) return false;
        first = p * piece;
        count = std::min(piece, rows - first);
        return true;
    };
    std::atomic<bool> stop{false};
    std::atomic<int32_t> done{0};
    // The caller sleeps on changed only once spinning did not see the
    // pieces done: helpers take the lock to wake it only then, not after
    // every piece.
    std::atomic<bool> sleeping{false};
    platform::TWaitLock mutex;
    platform::TWaitCondition changed;
    const std::function<void()> helper = [&] {
        int32_t first = 0, count = 0;
        while (!stop.load(std::memory_order_relaxed) && take(first, count)) {
            work(first, count);
            // Sequentially consistent, as sleeping's store and done's load
            // on the caller's side: either it sees this piece done or this
            // thread sees it asleep.
            done.fetch_add(count, std::memory_order_seq_cst);
            if (sleeping.load(std::memory_order_seq_cst)) {
                const std::lock_guard<platform::TWaitLock> lock(mutex);
                changed.notify_one();
            }
        }
    };
    TBandTeam team(bandCount - 1, helper);

    int32_t reported = 0;
    // Reports what is done now, when it is more than last time.
    const auto report = [&]() -> bool {
        const int32_t now = done.load(std::memory_order_acquire);
        if (now == reported) return true;
        reported = now;
        return ReportRows(progress, now, rows);
    };
    bool cancelled = false;
    for (int32_t first = 0, count = 0; !cancelled && take(first, count);) {
        work(first, count);
        done.fetch_add(count, std::memory_order_acq_rel);
        cancelled = !report();
    }
    // The pieces still out are short: spin for them before sleeping.
    const auto moved = [&] { return done.load(std::memory_order_seq_cst) != reported; };
    while (!cancelled && reported < rows) {
        if (!SpinUntil(moved)) {
            sleeping.store(true, std::memory_order_seq_cst);
            std::unique_lock<platform::TWaitLock> lock(mutex);
            changed.wait(lock, moved);
            sleeping.store(false, std::memory_order_relaxed);
        }
        cancelled = !report();
    }
    if (cancelled) stop.store(true, std::memory_order_relaxed);
    team.Finish();
    return cancelled ? Status::Cancelled : Status::Ok;
}

void RunEachBand(int32_t rows, int32_t bandCount,
                 const std::function<void(int32_t band, int32_t firstRow, int32_t rowCount)> &part) {
    const std::vector<TBand> bands = SplitRows(rows, std::clamp(bandCount, 1, kMaxWorkerThreads));
    if (bands.size() == 1) {
        part(0, 0, rows);
        return;
    }
    // Every thread takes the next band nobody has taken.
    std::atomic<size_t> next{0};
    const std::function<void()> task = [&] {
        for (size_t b = next.fetch_add(1); b < bands.size(); b = next.fetch_add(1))
            part(static_cast<int32_t>(b), bands[b].First, bands[b].Count);
    };
    TBandTeam team(static_cast<int32_t>(bands.size()) - 1, task);
    task();
}

}  // namespace tintora
