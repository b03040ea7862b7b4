#include "common/BandWorkers.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FloatEnvironment.h"
#include "platform/Platform.h"

namespace tintora {

namespace {

// How long a thread spins before it sleeps: the caller for the last pieces
// of a round, a worker for the next round (a correction opens two in a row,
// and a host's calls often follow one another).
constexpr auto kCallerSpin = std::chrono::microseconds(50);
constexpr auto kWorkerSpin = std::chrono::microseconds(100);

inline void Relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

template <typename Ready>
bool Spin(std::chrono::microseconds limit, const Ready &ready) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (uint32_t i = 1;; ++i) {
        if (ready()) return true;
        if (i % 64 == 0 && std::chrono::steady_clock::now() > end) return false;
        Relax();
    }
}

// The fields of the round's word.
constexpr uint64_t kNextOne = uint64_t{1} << 16;
inline uint32_t RoundOf(uint64_t v) {
    return static_cast<uint32_t>(v >> 40);
}
inline int32_t HelpersOf(uint64_t v) {
    return static_cast<int32_t>((v >> 32) & 0xFF);
}
inline int32_t NextOf(uint64_t v) {
    return static_cast<int32_t>((v >> 16) & 0xFFFF);
}
inline int32_t PiecesOf(uint64_t v) {
    return static_cast<int32_t>(v & 0xFFFF);
}
inline uint64_t Word(uint32_t round, int32_t helpers, int32_t next, int32_t pieces) {
    return uint64_t{round} << 40 | static_cast<uint64_t>(helpers) << 32 | static_cast<uint64_t>(next) << 16 |
           static_cast<uint64_t>(pieces);
}

}  // namespace

// A worker's place. The places live as long as the pool, whether or not a
// thread runs in them, so that a worker waking another never finds its
// place gone.
struct TBandWorkers::TWorker {
    std::atomic<bool> Stop{false};
    platform::TWaitLock Mutex;
    platform::TWaitCondition Woken;
    bool Sleeping = false;  // under Mutex
    std::thread Thread;
};

TBandWorkers::TBandWorkers() = default;

TBandWorkers::~TBandWorkers() {
    Trim(0);
}

void TBandWorkers::Serve(TWorker &worker, int32_t index) {
    // The thread computes as the exports do, whatever it inherited.
    const platform::FloatEnvironmentScope environment;
    uint32_t seen = 0;  // the last round looked at (rounds count from 1)
    const auto fresh = [&] {
        return RoundOf(state_.load(std::memory_order_acquire)) != seen ||
               worker.Stop.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!Spin(kWorkerSpin, fresh)) {
            std::unique_lock<platform::TWaitLock> lock(worker.Mutex);
            worker.Sleeping = true;
            worker.Woken.wait(lock, fresh);
            worker.Sleeping = false;
        }
        if (worker.Stop.load(std::memory_order_acquire)) return;
        const uint64_t v = state_.load(std::memory_order_acquire);
        seen = RoundOf(v);
        if (index >= HelpersOf(v)) continue;
        for (const int32_t next : {2 * index + 1, 2 * index + 2})
            if (next < HelpersOf(v)) Wake(next);
        // The round's function is read only while a piece of it is held: the
        // caller does not open another before that piece is done.
        for (int32_t piece = 0; TakeFor(index, seen, piece);) Finished((*piece_)(piece));
    }
}

bool TBandWorkers::TakeFor(int32_t index, uint32_t round, int32_t &piece) {
    uint64_t v = state_.load(std::memory_order_acquire);
    for (;;) {
        if (RoundOf(v) != round || index >= HelpersOf(v) || NextOf(v) >= PiecesOf(v)) return false;
        if (state_.compare_exchange_weak(v, v + kNextOne, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            piece = NextOf(v);
            return true;
        }
    }
}

void TBandWorkers::Finished(int32_t units) {
    // Sequentially consistent, as the caller's store of callerSleeps_ and
    // its loads of the counts: either it sees this piece done or this thread
    // sees it asleep. Only the pool's own fields are touched after the count.
    unitsDone_.fetch_add(units, std::memory_order_seq_cst);
    piecesDone_.fetch_add(1, std::memory_order_seq_cst);
    if (callerSleeps_.load(std::memory_order_seq_cst)) {
        const std::lock_guard<platform::TWaitLock> lock(mutex_);
        changed_.notify_one();
    }
}

void TBandWorkers::Wake(int32_t index) {
    TWorker &w = places_[static_cast<size_t>(index)];
    const std::lock_guard<platform::TWaitLock> lock(w.Mutex);
    if (w.Sleeping) w.Woken.notify_one();
}

void TBandWorkers::ForgetForeignWorkers() {
    if (started_ == 0 || process_ == platform::ProcessId()) return;
    // Their thread objects cannot be joined or destroyed here, nor their
    // locks trusted: they are left as the fork left them, kept where a leak
    // check still finds them.
    static auto *const forgotten = new std::vector<std::unique_ptr<TWorker[]>>();
    try {
        forgotten->push_back(std::move(places_));
    } catch (...) {
        static_cast<void>(places_.release());
    }
    started_ = 0;
}

bool TBandWorkers::Add() {
    try {
        if (places_ == nullptr) places_ = std::make_unique<TWorker[]>(kMaxWorkerThreads - 1);
        if (started_ == 0) process_ = platform::ProcessId();
        TWorker &w = places_[static_cast<size_t>(started_)];
        w.Stop.store(false, std::memory_order_relaxed);
        const int32_t index = started_;
        w.Thread = std::thread([this, &w, index] { Serve(w, index); });
        ++started_;
        return true;
    } catch (...) {
        // No thread or no memory for one: the caller keeps the work.
        return false;
    }
}

void TBandWorkers::Open(int32_t helpers, int32_t pieces, const std::function<int32_t(int32_t)> &piece) {
    ForgetForeignWorkers();
    const int32_t wanted = std::clamp(helpers, 0, kMaxWorkerThreads - 1);
    while (started_ < wanted && Add()) {
    }
    piece_ = &piece;
    taken_ = -1;
    piecesDone_.store(0, std::memory_order_relaxed);
    unitsDone_.store(0, std::memory_order_relaxed);
    uint32_t round = (RoundOf(state_.load(std::memory_order_relaxed)) + 1) & 0xFFFFFF;
    if (round == 0) round = 1;
    const int32_t with = std::min(wanted, started_);
    state_.store(Word(round, with, 0, std::clamp(pieces, 0, kMaxPieces)), std::memory_order_release);
    if (with > 0) Wake(0);
}

int32_t TBandWorkers::Take() {
    uint64_t v = state_.load(std::memory_order_acquire);
    for (;;) {
        if (NextOf(v) >= PiecesOf(v)) {
            taken_ = PiecesOf(v);
            return -1;
        }
        if (state_.compare_exchange_weak(v, v + kNextOne, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return NextOf(v);
    }
}

void TBandWorkers::Done(int32_t units) {
    unitsDone_.fetch_add(units, std::memory_order_seq_cst);
    piecesDone_.fetch_add(1, std::memory_order_seq_cst);
}

void TBandWorkers::Close() {
    uint64_t v = state_.load(std::memory_order_acquire);
    while (!state_.compare_exchange_weak(v, Word(RoundOf(v), HelpersOf(v), PiecesOf(v), PiecesOf(v)),
                                         std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    taken_ = std::min(NextOf(v), PiecesOf(v));
}

int64_t TBandWorkers::Units() const {
    return unitsDone_.load(std::memory_order_seq_cst);
}

bool TBandWorkers::AllDone() const {
    return piecesDone_.load(std::memory_order_seq_cst) == taken_;
}

bool TBandWorkers::Await(int64_t seen) {
    const auto ready = [&] { return Units() != seen || AllDone(); };
    if (!Spin(kCallerSpin, ready)) {
        callerSleeps_.store(true, std::memory_order_seq_cst);
        std::unique_lock<platform::TWaitLock> lock(mutex_);
        changed_.wait(lock, ready);
        callerSleeps_.store(false, std::memory_order_relaxed);
    }
    return AllDone();
}

void TBandWorkers::Trim(int32_t count) {
    ForgetForeignWorkers();
    while (started_ > std::max(count, 0)) {
        TWorker &w = places_[static_cast<size_t>(started_ - 1)];
        {
            const std::lock_guard<platform::TWaitLock> lock(w.Mutex);
            w.Stop.store(true, std::memory_order_release);
            w.Woken.notify_one();
        }
        w.Thread.join();
        --started_;
    }
}

}  // namespace tintora
