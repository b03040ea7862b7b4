// Splitting the rows of a picture into bands worked on by several threads.
// The caller's thread works too and is the only one that reports progress:
// in increasing order, after each piece of rows, ending at exactly 1.0. A
// cancellation stops every band at its next piece.
#pragma once

#include <cstdint>
#include <functional>

#include "common/BandWorkers.h"
#include "common/Progress.h"
#include "common/Status.h"

namespace tintora {

// The work a band must hold for a thread of its own to pay, in bytes of a
// table pass. Waking a parked worker costs the caller a few microseconds
// (more under Wine, and a busy machine may run the woken thread late); a
// band of this size takes about 25 us at memory speed. Measured with the benchmark's worker-thread rows: at
// half this, 1 Mpx pictures lost on 8 threads of a loaded machine.
constexpr int64_t kBandBytes = int64_t{1} << 20;

// The workers that the bands of calls on this thread go to while it lives:
// an engine's pool for the length of one of its calls, holding no more
// than threads - 1 workers. Without one, a call that splits a picture
// starts threads of its own and joins them before it returns.
class TBandWorkersScope {
public:
    TBandWorkersScope(TBandWorkers *workers, int32_t threads);
    ~TBandWorkersScope();
    TBandWorkersScope(const TBandWorkersScope &) = delete;
    TBandWorkersScope &operator=(const TBandWorkersScope &) = delete;

private:
    TBandWorkers *outer_;
};

// The bands worth making of rows rows on up to threads threads, each row
// as much work as a table pass over rowBytes bytes: a band must hold enough
// work to repay waking a thread, so small pictures take fewer threads (a
// single band: the caller alone).
int32_t BandCount(int32_t rows, int64_t rowBytes, int32_t threads);

// work(firstRow, rowCount) handles rows firstRow .. firstRow + rowCount - 1
// of 0 .. rows - 1; calls for distinct rows may run at the same time, on
// BandCount(rows, rowBytes, threads) threads. With one band the rows are
// handled one at a time in order, progress reported after each. Returns
// Cancelled when progress asked to stop; rows handled so far stay handled,
// each whole.
Status RunBands(int32_t rows, int64_t rowBytes, int32_t threads, const TProgress &progress,
                const std::function<void(int32_t firstRow, int32_t rowCount)> &work);

// Runs part(band, firstRow, rowCount) once for each of bandCount bands that
// split rows 0 .. rows - 1 in order (no progress, no cancellation), on up to
// bandCount threads; for results gathered per band and merged in band order
// afterwards.
void RunEachBand(int32_t rows, int32_t bandCount,
                 const std::function<void(int32_t band, int32_t firstRow, int32_t rowCount)> &part);

}  // namespace tintora
