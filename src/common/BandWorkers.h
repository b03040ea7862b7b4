// Threads kept for the bands of pictures: an engine's pool, started when one
// of its calls first needs a helper and joined when the engine is freed, so
// that a call pays for waking a thread, not for starting one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Waiting.h"

namespace tintora {

class TBandWorkers {
public:
    TBandWorkers();
    ~TBandWorkers();
    TBandWorkers(const TBandWorkers &) = delete;
    TBandWorkers &operator=(const TBandWorkers &) = delete;

    // Hands task to the first helpers workers, starting those not running
    // yet; returns how many were given it (fewer when the system refuses a
    // thread). Each runs task at most once. One task at a time, from one
    // thread; the caller wakes one worker and each worker that begins wakes
    // two more, so the caller pays for one wake whatever the count.
    int32_t Start(int32_t helpers, const std::function<void()> &task);
    // Takes the task back from every worker that has not begun it and waits
    // for the others to return from it: a worker still waking up costs the
    // caller nothing.
    void Finish();
    // Keeps at most count workers; the others are stopped and joined.
    // Between tasks only.
    void Trim(int32_t count);

private:
    struct TWorker;
    void Serve(TWorker &worker, int32_t index);
    void Wake(int32_t index);
    bool Add();
    // In a child forked after the workers started they do not exist: they
    // are let go unjoined and untouched, and new ones started when needed.
    void ForgetForeignWorkers();

    std::vector<std::unique_ptr<TWorker>> workers_;
    int64_t process_ = 0;              // that started workers_
    std::atomic<int32_t> engaged_{0};  // workers given the current task
    std::atomic<int32_t> running_{0};  // of those, not yet back from it
    platform::TWaitLock mutex_;
    platform::TWaitCondition finished_;
};

// Spins for a few tens of microseconds until ready() holds; false when it
// did not. The waits of a banded call are short while every thread has a
// core, shorter than a sleeping thread takes to wake.
bool SpinUntil(const std::function<bool()> &ready);

}  // namespace tintora
