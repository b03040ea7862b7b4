#include "common/BandWorkers.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/FloatEnvironment.h"
#include "platform/Platform.h"

namespace tintora {

namespace {

// How long a thread spins before it sleeps: the caller for the last pieces
// of a call, a worker for the next task (a correction hands out two in a
// row).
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

}  // namespace

struct TBandWorkers::TWorker {
    std::atomic<const std::function<void()> *> Task{nullptr};  // handed over, not yet begun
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
    const auto handed = [&] {
        return worker.Task.load(std::memory_order_acquire) != nullptr ||
               worker.Stop.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!Spin(kWorkerSpin, handed)) {
            std::unique_lock<platform::TWaitLock> lock(worker.Mutex);
            worker.Sleeping = true;
            worker.Woken.wait(lock, handed);
            worker.Sleeping = false;
        }
        if (worker.Stop.load(std::memory_order_acquire)) return;
        // The caller may have taken the task back meanwhile.
        const std::function<void()> *task = worker.Task.exchange(nullptr, std::memory_order_acq_rel);
        if (task == nullptr) continue;
        for (const int32_t next : {2 * index + 1, 2 * index + 2})
            if (next < engaged_.load(std::memory_order_acquire)) Wake(next);
        (*task)();
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const std::lock_guard<platform::TWaitLock> lock(mutex_);
            finished_.notify_one();
        }
    }
}

void TBandWorkers::Wake(int32_t index) {
    TWorker &w = *workers_[static_cast<size_t>(index)];
    const std::lock_guard<platform::TWaitLock> lock(w.Mutex);
    if (w.Sleeping) w.Woken.notify_one();
}

void TBandWorkers::ForgetForeignWorkers() {
    if (workers_.empty() || process_ == platform::ProcessId()) return;
    // Their thread objects cannot be joined or destroyed here, nor their
    // locks trusted: they are left as the fork left them, kept where a leak
    // check still finds them.
    static auto *const forgotten = new std::vector<std::unique_ptr<TWorker>>();
    for (std::unique_ptr<TWorker> &worker : workers_) {
        try {
            forgotten->push_back(std::move(worker));
        } catch (...) {
            static_cast<void>(worker.release());
        }
    }
    workers_.clear();
}

bool TBandWorkers::Add() {
    try {
        if (workers_.empty()) process_ = platform::ProcessId();
        workers_.reserve(workers_.size() + 1);
        auto worker = std::make_unique<TWorker>();
        TWorker &w = *worker;
        const auto index = static_cast<int32_t>(workers_.size());
        w.Thread = std::thread([this, &w, index] { Serve(w, index); });
        workers_.push_back(std::move(worker));
        return true;
    } catch (...) {
        // No thread or no memory for one: the caller keeps the work.
        return false;
    }
}

int32_t TBandWorkers::Start(int32_t helpers, const std::function<void()> &task) {
    ForgetForeignWorkers();
    int32_t count = 0;
    while (count < helpers && (static_cast<size_t>(count) < workers_.size() || Add())) ++count;
    if (count == 0) return 0;
    running_.store(count, std::memory_order_relaxed);
    engaged_.store(count, std::memory_order_release);
    for (int32_t i = 0; i < count; ++i)
        workers_[static_cast<size_t>(i)]->Task.store(&task, std::memory_order_release);
    Wake(0);
    return count;
}

void TBandWorkers::Finish() {
    const int32_t count = engaged_.load(std::memory_order_relaxed);
    if (count == 0) return;
    for (int32_t i = 0; i < count; ++i)
        if (workers_[static_cast<size_t>(i)]->Task.exchange(nullptr, std::memory_order_acq_rel) != nullptr)
            running_.fetch_sub(1, std::memory_order_acq_rel);
    const auto back = [&] { return running_.load(std::memory_order_acquire) == 0; };
    if (!Spin(kCallerSpin, back)) {
        std::unique_lock<platform::TWaitLock> lock(mutex_);
        finished_.wait(lock, back);
    }
    engaged_.store(0, std::memory_order_relaxed);
}

void TBandWorkers::Trim(int32_t count) {
    ForgetForeignWorkers();
    while (workers_.size() > static_cast<size_t>(count < 0 ? 0 : count)) {
        TWorker &w = *workers_.back();
        {
            const std::lock_guard<platform::TWaitLock> lock(w.Mutex);
            w.Stop.store(true, std::memory_order_release);
            w.Woken.notify_one();
        }
        w.Thread.join();
        workers_.pop_back();
    }
}

bool SpinUntil(const std::function<bool()> &ready) {
    return Spin(kCallerSpin, ready);
}

}  // namespace tintora
