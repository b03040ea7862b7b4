// Batches of files: each input gives one output, the files' results are
// reported in the order of the files with the whole job's progress, and the
// work runs in this process or in worker processes that take the files one
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ToolError.h"

namespace tool {

constexpr int32_t kMaxJobs = 1024;
// The cores this process may run on.
int32_t AvailableCores();

// The last part of a path.
std::string BaseName(const std::string &path);
// dir/name with one separator, however many dir ends with.
std::string JoinPath(const std::string &dir, const std::string &name);
// Writes all bytes, retrying short and interrupted writes.
bool WriteAll(int fd, const void *data, size_t bytes);

// One file of a batch and what became of it.
struct FileTask {
    std::string Input;
    std::string Output;
    std::string Refusal;  // set: failed before any work
};

struct FileResult {
    Exit Code = Exit::Ok;
    std::string Message;
};

// One file's work: reads task.Input and writes task.Output, or throws.
using FileJob = std::function<void(const FileTask &task)>;

// The files' results, reported in the order of the files whatever order they
// finish in, and the whole job's progress.
class Batch {
public:
    Batch(const std::vector<FileTask> &tasks, bool quiet);

    size_t Size() const { return tasks_.size(); }
    bool Known(size_t i) const { return known_[i]; }
    const FileTask &Task(size_t i) const { return tasks_[i]; }

    // Takes the result of file i; a cancellation or a usage error ends the
    // batch at once (after the files before it are reported).
    void Take(size_t i, FileResult result);
    // The first cancellation or usage error among the results taken.
    const FileResult *Stop() const;
    // The total line and the exit code; a cancellation or usage error is thrown.
    int Finish();

private:
    void Report(size_t i);

    const std::vector<FileTask> &tasks_;
    std::vector<FileResult> results_;
    std::vector<bool> known_;
    size_t reported_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool stopped_ = false;
    bool quiet_;
};

// Runs job on every task of batch: one after the other in this process when
// workers is 1 or less, otherwise in that many worker processes.
void RunBatch(Batch &batch, size_t workers, const FileJob &job);

}  // namespace tool
