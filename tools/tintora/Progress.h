// Ctrl-C handling and the progress bar. The library reports progress through
// a callback without a context argument, so this state is process-wide.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tintora.h"

namespace tool {

// SIGINT and SIGTERM set a flag that the progress callback turns into a
// cancellation; a second signal removes the registered temporary files and
// ends the process at once.
void InstallInterruptHandler();
bool Interrupted();
// For encoders: draws the bar like the library's callback and answers false
// once interrupted.
bool KeepGoing(double progress);

// Temporary output files to remove if the process has to end in the handler.
void RegisterTempFile(const std::string &path);
void UnregisterTempFile(const std::string &path);

// show: draw the bar on stderr (only when it is a terminal). interruptAtCall:
// a testing aid that raises SIGINT from the callback's N-th call (0 = never).
void ConfigureProgress(bool show, long interruptAtCall);
// How long a job runs before its bar is drawn (150 ms unless set).
void SetBarDelay(std::chrono::milliseconds delay);
void BeginProgress(const std::string &label);
void EndProgress();

// The testing aid's call number (0 = never), for worker processes.
long ProgressInterruptAt();

// A batch of files: each bar then also tells how many files are done of the
// total and an estimate of the time left; BatchFileDone() after each file.
void BeginBatch(size_t files);
void BatchFileDone();
void EndBatch();

// The stages of one file's job (reading, correcting, writing) share one bar:
// after BeginProgress, reports made between BeginStage(from, to, label) and
// the next stage fill the bar from `from` to `to`.
void BeginStage(double from, double to, const std::string &label);

// The callback handed to the library.
int32_t TTR_CALL ProgressCallback(double progress);

}  // namespace tool
