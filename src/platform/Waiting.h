// A lock and a condition for threads that wait for one another. Off Windows
// they are the standard library's. On Windows they are the system's slim
// lock and condition variable: the thread library under the standard ones
// wakes a thread through a kernel object, which under Wine is a round trip
// to its server (a wake and its answer between two threads took 66-200 us
// that way against 9-33 us with these, Wine 8.0).
#pragma once

#include <mutex>

#if !defined(_WIN32)
#include <condition_variable>
#endif

namespace tintora::platform {

#if defined(_WIN32)

class TWaitLock {
public:
    TWaitLock() = default;
    TWaitLock(const TWaitLock &) = delete;
    TWaitLock &operator=(const TWaitLock &) = delete;
    void lock() noexcept;
    void unlock() noexcept;

private:
    friend class TWaitCondition;
    void *state_ = nullptr;  // an SRWLOCK, initialised as SRWLOCK_INIT
};

class TWaitCondition {
public:
    TWaitCondition() = default;
    TWaitCondition(const TWaitCondition &) = delete;
    TWaitCondition &operator=(const TWaitCondition &) = delete;
    void wait(std::unique_lock<TWaitLock> &lock) noexcept;
    template <typename Ready>
    void wait(std::unique_lock<TWaitLock> &lock, Ready ready) {
        while (!ready()) wait(lock);
    }
    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    void *state_ = nullptr;  // a CONDITION_VARIABLE, initialised as CONDITION_VARIABLE_INIT
};

#else

using TWaitLock = std::mutex;
using TWaitCondition = std::condition_variable;

#endif

}  // namespace tintora::platform
