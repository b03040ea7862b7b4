// Splitting the rows of a picture into bands worked on by several threads.
// The caller's thread works on the first band and is the only one that
// reports progress: in increasing order, after each piece of rows, ending
// at exactly 1.0. A cancellation stops every band at its next piece.
#pragma once

#include <cstdint>
#include <functional>

#include "common/Progress.h"
#include "common/Status.h"

namespace tintora {

// The most threads one call uses, whatever an engine asks for.
constexpr int32_t kMaxWorkerThreads = 64;

// work(firstRow, rowCount) handles rows firstRow .. firstRow + rowCount - 1
// of 0 .. rows - 1; calls for distinct rows may run at the same time. With
// one thread (or a single row) the rows are handled one at a time in order,
// progress reported after each. Returns Cancelled when progress asked to
// stop; rows handled so far stay handled, each whole.
Status RunBands(int32_t rows, int32_t threads, const TProgress &progress,
                const std::function<void(int32_t firstRow, int32_t rowCount)> &work);

// Runs part(band, firstRow, rowCount) once for each of bandCount bands that
// split rows 0 .. rows - 1 in order (no progress, no cancellation); for
// results gathered per band and merged in band order afterwards.
int32_t BandCount(int32_t rows, int32_t threads);
void RunEachBand(int32_t rows, int32_t bandCount,
                 const std::function<void(int32_t band, int32_t firstRow, int32_t rowCount)> &part);

}  // namespace tintora
