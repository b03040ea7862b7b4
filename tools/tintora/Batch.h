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

#include "CommandLine.h"
#include "ImageFile.h"
#include "Regions.h"
#include "Session.h"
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

// What every batch command takes from its command line: where the results go,
// how many files run side by side, and how each file is read and written.
struct BatchOptions {
    std::string OutDir;
    bool Force = false;
    bool InPlace = false;
    bool Quiet = false;
    bool Strip = false;
    EncodeOptions Encoding;
    ReadOptions Reading;
    std::string Alpha;
    AreaRequest Area;
    int32_t Jobs = 1;
};

// --out-dir and --jobs (-j), with help saying what one file is.
std::vector<OptionSpec> BatchOptionSpecs();
// Refuses a batch with neither or both of --out-dir and --in-place.
BatchOptions ParseBatchOptions(const ParsedArgs &args);

// The tasks for the inputs: each output is DIR/the input's name, or the input
// itself with --in-place. Files are told apart by identity, not by name: an
// output that is one of the inputs or of the other files the command reads
// refuses the whole batch (inputs are replaced only with --in-place), and an
// output that an earlier file already writes is refused for the later one.
std::vector<FileTask> PlanBatch(const std::vector<std::string> &inputs,
                                const std::vector<std::string> &alsoRead, const BatchOptions &o);
// Creates o.OutDir when it is missing; refuses a name that is not a directory.
void PrepareOutDir(const BatchOptions &o);

// One file of a batch, read: its pixels ready for the library, and the
// output's format (the input's name keeps its extension; an unknown one keeps
// the input's format).
struct BatchFile {
    WorkImage Work;
    FileFormat Format;
};
// Refuses a task whose output may not be written, then reads its input.
BatchFile ReadBatchFile(const FileTask &task, const BatchOptions &o);
// Writes the processed file to task.Output, complete or not at all; the
// operation of kind just stored (confined to area) is first carried to the
// 16-bit samples of a wide picture.
void WriteBatchFile(const FileTask &task, BatchFile &file, const BatchOptions &o, uint32_t kind,
                    const TClipArea *area);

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
// The whole batch: the files in o.Jobs workers (at most one per file), their
// report and total; the exit code.
int RunBatchFiles(const std::vector<FileTask> &tasks, const BatchOptions &o, const FileJob &job);

}  // namespace tool
