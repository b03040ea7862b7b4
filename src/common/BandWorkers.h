// Threads kept for the bands of pictures: an engine's pool, started when one
// of its calls first needs a helper and joined when the engine is freed, so
// that a call pays for waking a thread, not for starting one.
//
// A call opens a round of pieces and takes pieces itself; every worker that
// is awake takes pieces too, one at a time, until none is left. A piece is
// only ever waited for once somebody has taken it, so a worker that wakes
// late, or not at all, costs the caller nothing: the caller has done the
// pieces it would have taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include "platform/Waiting.h"

namespace tintora {

// The most threads one call uses, whatever an engine asks for.
constexpr int32_t kMaxWorkerThreads = 64;

class TBandWorkers {
public:
    // The most pieces one round holds.
    static constexpr int32_t kMaxPieces = 0xFFFF;

    TBandWorkers();
    ~TBandWorkers();
    TBandWorkers(const TBandWorkers &) = delete;
    TBandWorkers &operator=(const TBandWorkers &) = delete;

    // One round at a time, opened and used by one thread (a piece never opens
    // a round of its own).
    // Opens a round of pieces 0 .. pieces - 1 (at most kMaxPieces) shared by
    // the caller and up to helpers workers, starting those not running yet
    // (fewer when the system refuses a thread). piece(index) does one and
    // returns the units of work in it (rows), which Units() adds up. The
    // caller wakes one worker; each worker that joins wakes two more.
    void Open(int32_t helpers, int32_t pieces, const std::function<int32_t(int32_t)> &piece);
    // The next piece for the caller, -1 when none is left; the caller runs
    // it and reports it with Done.
    int32_t Take();
    void Done(int32_t units);
    // Hands out no more pieces (a cancellation).
    void Close();
    // Units of the pieces done so far in this round.
    int64_t Units() const;
    // Waits until Units() differs from seen or every piece taken is done;
    // true when every piece taken is done, and then the round is over: the
    // workers touch nothing of it any more.
    bool Await(int64_t seen);
    // Keeps at most count workers; the others are stopped and joined.
    // Between rounds only.
    void Trim(int32_t count);

private:
    struct TWorker;
    void Serve(TWorker &worker, int32_t index);
    bool TakeFor(int32_t index, uint32_t round, int32_t &piece);
    void Finished(int32_t units);
    void Wake(int32_t index);
    bool Add();
    bool AllDone() const;
    // In a child forked after the workers started they do not exist: they
    // are let go unjoined and untouched, and new ones started when needed.
    void ForgetForeignWorkers();

    std::unique_ptr<TWorker[]> places_;  // kMaxWorkerThreads - 1 of them, made at the first Add
    int32_t started_ = 0;                // places with a running thread: the first ones
    int64_t process_ = 0;                // that started them
    // The round in one word, so that a piece is taken by one exchange that
    // also checks the round and its limits: round number (bits 40..63),
    // helpers (32..39), next piece (16..31), pieces (0..15).
    std::atomic<uint64_t> state_{0};
    const std::function<int32_t(int32_t)> *piece_ = nullptr;  // of the open round
    int32_t taken_ = 0;  // pieces handed out, once the round is closed or empty
    std::atomic<int32_t> piecesDone_{0};
    std::atomic<int64_t> unitsDone_{0};
    std::atomic<bool> callerSleeps_{false};
    platform::TWaitLock mutex_;
    platform::TWaitCondition changed_;
};

}  // namespace tintora
