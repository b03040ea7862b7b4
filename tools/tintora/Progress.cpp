/*
 * Turns progress reports into a bar on stderr, and SIGINT or SIGTERM into a flag that makes the
 * reporting functions tell their caller to stop. A report is scaled to the current stage's share
 * of the bar and reaches Draw only when the whole percentage changes. All state sits in file-level
 * variables without locks, so concurrent reports would race. BeginProgress resets the stage range,
 * so BeginStage belongs after it; a batch spans many such jobs and keeps the bar on screen until
 * EndBatch.
 */
#include "Progress.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

volatile sig_atomic_t gSignals = 0;

// Paths the handler may unlink: written only outside the handler, and marked
// valid only once complete.
constexpr int kTempSlots = 4;
constexpr size_t kPathBytes = 4096;
char gTempPaths[kTempSlots][kPathBytes];
volatile sig_atomic_t gTempValid[kTempSlots];

bool gShow = false;
long gInterruptAt = 0;
long gCalls = 0;
std::string gLabel;
int gPass = 1;
double gLast = 0.0;
int gLastPercent = -1;
bool gDrawn = false;
std::chrono::steady_clock::time_point gStart;
std::chrono::milliseconds gBarDelay{150};
double gStageFrom = 0.0;
double gStageTo = 1.0;
size_t gBatchFiles = 0;  // 0: no batch
size_t gBatchDone = 0;
std::chrono::steady_clock::time_point gBatchStart;

void Show(double progress);

// The first signal only sets the flag, and the running job stops at its next report. The second
// does not wait for that: it uses just unlink and _exit, which POSIX allows inside a handler, and
// _exit skips atexit handlers and stdio flushing.
extern "C" void OnSignal(int) {
    if (gSignals != 0) {
        for (int i = 0; i < kTempSlots; ++i)
            if (gTempValid[i] != 0) unlink(gTempPaths[i]);
        _exit(130);
    }
    gSignals = 1;
}

void Draw(int percent) {
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::string batch;
    if (gBatchFiles > 0) {
        char text[96];
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - gBatchStart).count();
        // The files done and the one under way, at the pace so far.
        const double done = static_cast<double>(gBatchDone) + (gLabel.empty() ? 0.0 : percent / 100.0);
        // With 1 of 4 files done, the next at 50 % and 30 s elapsed, done is 1.5 and the estimate
        // is 30 / 1.5 * 2.5 = 50 s. At zero there is no pace to divide by, so no time is shown.
        if (done > 0.0) {
            const double left = elapsed / done * (static_cast<double>(gBatchFiles) - done);
            std::snprintf(text, sizeof text, "%zu/%zu files, about %.0f s left ", gBatchDone, gBatchFiles,
                          left < 0 ? 0.0 : left);
        } else {
            std::snprintf(text, sizeof text, "%zu/%zu files ", gBatchDone, gBatchFiles);
        }
        batch = text;
    }
    if (gPass > 1)
        std::fprintf(stderr, "\r\033[K%s%s, pass %d [%s] %3d%%", batch.c_str(), gLabel.c_str(), gPass, bar,
                     percent);
    else
        std::fprintf(stderr, "\r\033[K%s%s [%s] %3d%%", batch.c_str(), gLabel.c_str(), bar, percent);
    std::fflush(stderr);
    gDrawn = true;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return gSignals != 0;
}
bool KeepGoing(double progress) {
    Show(progress);
    return gSignals == 0;
}

void RegisterTempFile(const std::string &path) {
    for (int i = 0; i < kTempSlots; ++i) {
        // A path too long to fit with its terminating NUL, or one that finds every slot taken, is
        // dropped silently; the handler then leaves that file behind.
        if (gTempValid[i] != 0 || path.size() >= kPathBytes) continue;
        std::memcpy(gTempPaths[i], path.c_str(), path.size() + 1);
        gTempValid[i] = 1;
        return;
    }
}

void UnregisterTempFile(const std::string &path) {
    for (int i = 0; i < kTempSlots; ++i)
        if (gTempValid[i] != 0 && path == gTempPaths[i]) gTempValid[i] = 0;
}

void ConfigureProgress(bool show, long interruptAtCall) {
    gShow = show && isatty(STDERR_FILENO) != 0;
    gInterruptAt = interruptAtCall;
}

void SetBarDelay(std::chrono::milliseconds delay) {
    gBarDelay = delay;
}

long ProgressInterruptAt() {
    return gInterruptAt;
}

void BeginBatch(size_t files) {
    gBatchFiles = files;
    gBatchDone = 0;
    gBatchStart = std::chrono::steady_clock::now();
}

void BatchFileDone() {
    ++gBatchDone;
    if (!gShow || gBatchFiles == 0) return;
    // Between files (or with workers, which draw nothing): the batch alone.
    const std::string label = gLabel;
    // With an empty label Draw counts finished files only. The percentage passed here is that of
    // the whole batch and would otherwise be added as a file under way.
    gLabel.clear();
    Draw(static_cast<int>(100.0 * static_cast<double>(gBatchDone) / static_cast<double>(gBatchFiles)));
    gLabel = label;
}

void EndBatch() {
    // Cleared first, because EndProgress erases the bar only outside a batch.
    gBatchFiles = 0;
    EndProgress();
}

void BeginStage(double from, double to, const std::string &label) {
    gStageFrom = from;
    gStageTo = to;
    gLabel = label;
    gLast = 0.0;
    gPass = 1;
    gLastPercent = -1;
}

void BeginProgress(const std::string &label) {
    gStageFrom = 0.0;
    gStageTo = 1.0;
    gLabel = label;
    gPass = 1;
    gLast = 0.0;
    gLastPercent = -1;
    // Within a batch a bar already on screen counts as drawn, so the next file skips the delay.
    if (gBatchFiles == 0) gDrawn = false;
    gStart = std::chrono::steady_clock::now();
}

void EndProgress() {
    // Within a batch the bar stays until the batch ends.
    if (gDrawn && gBatchFiles == 0) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        gDrawn = false;
    }
}

int32_t TTR_CALL ProgressCallback(double progress) {
    ++gCalls;
    // raise returns only after the handler has run in this thread, so the next check already sees
    // the flag. Reports through KeepGoing are not counted.
    if (gInterruptAt > 0 && gCalls == gInterruptAt) raise(SIGINT);
    if (gSignals != 0) return 0;
    Show(progress);
    return 1;
}

namespace {

void Show(double progress) {
    // A value below the previous one starts another pass of the same job.
    if (progress + 1e-12 < gLast) {
        ++gPass;
        gLastPercent = -1;
    }
    gLast = progress;
    if (!gShow) return;
    // Short jobs finish before a bar would be worth drawing.
    if (!gDrawn && std::chrono::steady_clock::now() - gStart < gBarDelay) return;
    double clamped = progress;
    // Negated so that NaN, which fails every ordered comparison, also becomes 0.
    if (!(clamped >= 0.0)) clamped = 0.0;
    if (clamped > 1.0) clamped = 1.0;
    // In a stage from 0.5 to 1.0, a progress of 0.5 gives 75.
    const int percent = static_cast<int>((gStageFrom + clamped * (gStageTo - gStageFrom)) * 100.0);
    if (percent != gLastPercent) {
        gLastPercent = percent;
        Draw(percent);
    }
}

}  // namespace

}  // namespace tool
