#include "common/Bands.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/FaultInjection.h"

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

// One round of pieces for the length of one banded call: in the pool of the
// running engine call, or in threads of the call's own. Before the round
// goes out of scope every piece taken is done, also when the caller's part
// throws.
class TBandRound {
public:
    TBandRound(int32_t helpers, int32_t pieces, const std::function<int32_t(int32_t)> &piece)
        : workers_(currentWorkers != nullptr ? currentWorkers : &own_.emplace()) {
        workers_->Open(helpers, pieces, piece);
    }
    ~TBandRound() {
        if (over_) return;
        workers_->Close();
        while (!workers_->Await(workers_->Units())) {
        }
    }
    TBandRound(const TBandRound &) = delete;
    TBandRound &operator=(const TBandRound &) = delete;

    TBandWorkers &Workers() { return *workers_; }
    // Waits as TBandWorkers::Await does, and remembers when the round is over.
    bool Await(int64_t seen) {
        over_ = workers_->Await(seen);
        return over_;
    }

private:
    std::optional<TBandWorkers> own_;
    TBandWorkers *workers_;
    bool over_ = false;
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
    // them begins, large enough to keep the bookkeeping out of the way
    // (below 4097 of them). Every thread takes the next piece nobody has
    // taken.
    const int32_t piece = std::max(1, rows / (bandCount * 32));
    const int32_t pieces = (rows - 1) / piece + 1;
    const std::function<int32_t(int32_t)> run = [&](int32_t p) {
        const int32_t first = p * piece;
        const int32_t count = std::min(piece, rows - first);
        work(first, count);
        return count;
    };
    TBandRound round(bandCount - 1, pieces, run);
    TBandWorkers &workers = round.Workers();

    int64_t reported = 0;
    // Reports what is done now, when it is more than last time.
    const auto report = [&]() -> bool {
        const int64_t now = workers.Units();
        if (now == reported) return true;
        reported = now;
        return ReportRows(progress, static_cast<int32_t>(now), rows);
    };
    bool cancelled = false;
    for (int32_t p = workers.Take(); p >= 0 && !cancelled; p = cancelled ? -1 : workers.Take()) {
        workers.Done(run(p));
        cancelled = !report();
    }
    if (cancelled) workers.Close();
    // The pieces other threads still hold are short. Once cancelled, only
    // their end is waited for.
    while (!round.Await(cancelled ? workers.Units() : reported)) {
        if (!cancelled && !report()) {
            cancelled = true;
            workers.Close();
        }
    }
    if (!cancelled) cancelled = !report();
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
    const std::function<int32_t(int32_t)> run = [&](int32_t b) {
        const TBand &band = bands[static_cast<size_t>(b)];
        part(b, band.First, band.Count);
        return 0;
    };
    TBandRound round(static_cast<int32_t>(bands.size()) - 1, static_cast<int32_t>(bands.size()), run);
    TBandWorkers &workers = round.Workers();
    for (int32_t b = workers.Take(); b >= 0; b = workers.Take()) workers.Done(run(b));
    while (!round.Await(0)) {
    }
}

}  // namespace tintora
