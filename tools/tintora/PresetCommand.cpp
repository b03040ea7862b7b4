// apply-preset: a saved processing applied to any number of files.
//
// The preset is loaded with TTRLoadLastProcessing and run with
// TTRDoRepeatedImageOperation rather than through TTRSetPresetFile and
// TTRApplyPresetCorrection: the repeat export takes any 3- or 4-byte image in
// its own layout, reports progress (so Ctrl-C can cancel it) and accepts a
// confining area, while the preset export needs a packed 24-bit bottom-up
// bitmap and runs without a progress callback.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "Commands.h"
#include "ImageFile.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Progress.h"
#include "Regions.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

const char *kKindNames[] = {"colour correction", "layer correction", "colorize", "fill",
                            "fill-outside",      "jpeg-filter"};

std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dir/name with one separator, however many dir ends with.
std::string JoinPath(const std::string &dir, const std::string &name) {
    size_t end = dir.size();
    while (end > 1 && dir[end - 1] == '/') --end;
    const std::string head = dir.substr(0, end);
    return head == "/" ? "/" + name : head + "/" + name;
}

constexpr int32_t kMaxJobs = 1024;
// A processing file's JPEG-filter pass count: the int32 after the 17-byte header.
constexpr size_t kPresetPassesAt = 17;

int32_t AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(std::min<long>(n, kMaxJobs)) : 1;
}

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
};

// One file: read, repeat the stored processing, write. Failures are thrown.
void ApplyToFile(uint32_t kind, const std::string &input, const std::string &output, const BatchOptions &o) {
    CheckOutputAllowed(output, {input}, o.Force, o.InPlace);
    BeginReading(BaseName(input));
    LoadedImage loaded = ReadImageFile(input, o.Reading);
    FileFormat format = loaded.Format;
    // The input's name keeps its extension; an unknown one keeps its format.
    FormatFromName(output, format);
    WorkImage work(std::move(loaded), o.Alpha);
    if (kind != ioColorCorrection) work.RequireEightBits(input, "the preset's layer operation");
    const ConfinedArea area(o.Area, work.Pixels().Width, work.Pixels().Height);
    TRepeatParams params{};
    params.Size = sizeof params;
    params.Image = work.Info();
    params.DestBits = params.Image.Bits;
    params.Area = area.Get();
    BeginStage(kCorrectingStage, kWritingStage, BaseName(input));
    const int32_t status = TTRDoRepeatedImageOperation(kind, &params, ProgressCallback);
    if (status != TTR_OK) EndProgress();
    CheckStatus(status, "the preset");
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    work.FinishWide(kind, area.Get(), input);
    const bool overwritesInput = SameFile(output, input);
    PendingOutput pending(output, o.Force || overwritesInput);
    const Image &result = work.Result();
    EncodeInto(pending, result, format, work.ForOutput(o.Encoding, format),
               o.Strip ? Metadata{} : work.Meta(), kWritingStage);
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    pending.Commit();
}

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

// The files' results, reported in the order of the files whatever order they
// finish in, and the whole job's progress.
class Batch {
public:
    Batch(const std::vector<FileTask> &tasks, bool quiet)
        : tasks_(tasks), results_(tasks.size()), known_(tasks.size(), false), quiet_(quiet) {
        BeginBatch(tasks.size());
    }

    size_t Size() const { return tasks_.size(); }
    bool Known(size_t i) const { return known_[i]; }
    const FileTask &Task(size_t i) const { return tasks_[i]; }

    // Takes the result of file i; a cancellation or a usage error ends the
    // batch at once (after the files before it are reported).
    void Take(size_t i, FileResult result) {
        results_[i] = std::move(result);
        known_[i] = true;
        while (reported_ < tasks_.size() && known_[reported_]) Report(reported_++);
        BatchFileDone();
    }

    // The first cancellation or usage error among the results taken.
    const FileResult *Stop() const {
        for (size_t i = 0; i < tasks_.size(); ++i)
            if (known_[i] && (results_[i].Code == Exit::Cancelled || results_[i].Code == Exit::Usage))
                return &results_[i];
        return nullptr;
    }

    int Finish() {
        EndBatch();
        // Workers may have finished files after the one the batch stopped at:
        // every output written counts, reported or not.
        size_t written = 0;
        for (size_t i = 0; i < tasks_.size(); ++i) written += known_[i] && results_[i].Code == Exit::Ok;
        for (size_t i = 0; i < tasks_.size(); ++i) {
            if (!known_[i] || results_[i].Code != Exit::Cancelled) continue;
            Fail(Exit::Cancelled, "cancelled at " + tasks_[i].Input + " after " + std::to_string(written) +
                                      " of " + std::to_string(tasks_.size()) +
                                      " files; no partial output was left");
        }
        if (const FileResult *stop = Stop()) Fail(stop->Code, stop->Message);
        if (!quiet_)
            std::printf("%zu file%s: %zu corrected, %zu failed\n", tasks_.size(),
                        tasks_.size() == 1 ? "" : "s", done_, failed_);
        return failed_ == 0 ? 0 : static_cast<int>(Exit::SomeFilesFailed);
    }

private:
    void Report(size_t i) {
        const FileResult &r = results_[i];
        const FileTask &t = tasks_[i];
        if (r.Code == Exit::Cancelled || r.Code == Exit::Usage) {
            stopped_ = true;
        } else if (stopped_) {
            // Finished by another worker after the stop: kept, not reported.
        } else if (r.Code == Exit::Ok) {
            ++done_;
            if (!quiet_) std::printf("ok      %s -> %s\n", t.Input.c_str(), t.Output.c_str());
        } else {
            ++failed_;
            std::fflush(stdout);
            std::fprintf(stderr, "tintora: %s: %s\n", t.Input.c_str(), r.Message.c_str());
            if (!quiet_) std::printf("failed  %s\n", t.Input.c_str());
        }
        std::fflush(stdout);
    }

    const std::vector<FileTask> &tasks_;
    std::vector<FileResult> results_;
    std::vector<bool> known_;
    size_t reported_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool stopped_ = false;
    bool quiet_;
};

FileResult ApplyToTask(uint32_t kind, const FileTask &task, const BatchOptions &o) {
    FileResult result;
    try {
        if (!task.Refusal.empty()) Fail(Exit::Output, task.Refusal);
        ApplyToFile(kind, task.Input, task.Output, o);
    } catch (const ToolError &e) {
        result.Code = e.Code();
        result.Message = e.what();
    } catch (const std::bad_alloc &) {
        result.Code = Exit::Input;
        result.Message = "out of memory";
    }
    return result;
}

void RunInThisProcess(uint32_t kind, const BatchOptions &o, Batch &batch) {
    for (size_t i = 0; i < batch.Size() && batch.Stop() == nullptr; ++i)
        batch.Take(i, ApplyToTask(kind, batch.Task(i), o));
}

// Worker processes: the library keeps its state per process, so each worker
// is a process of its own, started after the preset was loaded. The parent
// hands out file numbers one at a time through a pipe and reads the results
// back through another, so a worker takes the next file when it is free.
// A message is one write of at most PIPE_BUF bytes, which a pipe never splits.
struct ResultMessage {
    uint32_t Index;
    int32_t Code;
    uint32_t Length;
    char Text[PIPE_BUF - 12];
};
static_assert(sizeof(ResultMessage) == PIPE_BUF);

bool WriteAll(int fd, const void *data, size_t bytes) {
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void WorkerLoop(uint32_t kind, const BatchOptions &o, const Batch &batch, int workers, int tasks,
                             int results) {
    // The bar belongs to the parent; the cores are shared among the workers.
    ConfigureProgress(false, ProgressInterruptAt());
    SetPngThreads(std::max(1, AvailableCores() / workers));
    for (;;) {
        uint32_t index = 0;
        const ssize_t n = read(tasks, &index, sizeof index);
        if (n < 0 && errno == EINTR && !Interrupted()) continue;
        if (n != static_cast<ssize_t>(sizeof index)) break;
        const FileResult r = ApplyToTask(kind, batch.Task(index), o);
        ResultMessage m{};
        m.Index = index;
        m.Code = static_cast<int32_t>(r.Code);
        m.Length = static_cast<uint32_t>(std::min(r.Message.size(), sizeof m.Text));
        std::memcpy(m.Text, r.Message.data(), m.Length);
        if (!WriteAll(results, &m, sizeof m) || r.Code == Exit::Cancelled) break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void RunInWorkers(uint32_t kind, const BatchOptions &o, Batch &batch, size_t workers) {
    int tasks[2], results[2];
    if (pipe(tasks) != 0 || pipe(results) != 0)
        Fail(Exit::Output, std::string("cannot start workers: ") + std::strerror(errno));
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<pid_t> children;
    for (size_t w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(tasks[1]);
            close(results[0]);
            WorkerLoop(kind, o, batch, static_cast<int>(workers), tasks[0], results[1]);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    close(tasks[0]);
    close(results[1]);
    size_t handedOut = 0, finished = 0;
    bool feeding = !children.empty();
    const auto handOut = [&]() {
        const uint32_t index = static_cast<uint32_t>(handedOut);
        if (WriteAll(tasks[1], &index, sizeof index)) ++handedOut;
    };
    const auto stopFeeding = [&]() {
        if (!feeding) return;
        feeding = false;
        close(tasks[1]);
    };
    while (feeding && handedOut < std::min(children.size(), batch.Size())) handOut();
    if (handedOut == batch.Size()) stopFeeding();
    bool signalled = false;
    while (finished < handedOut) {
        if (Interrupted() && !signalled) {
            // Ctrl-C: every worker cancels the file it is on.
            signalled = true;
            stopFeeding();
            for (pid_t pid : children) kill(pid, SIGTERM);
        }
        ResultMessage m{};
        const ssize_t n = read(results[0], &m, sizeof m);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof m)) break;  // every worker is gone
        ++finished;
        batch.Take(m.Index, FileResult{static_cast<Exit>(m.Code), std::string(m.Text, m.Length)});
        if (batch.Stop() != nullptr && !signalled) {
            signalled = true;
            stopFeeding();
            for (pid_t pid : children) kill(pid, SIGTERM);
        }
        if (feeding && handedOut < batch.Size()) handOut();
        if (handedOut == batch.Size()) stopFeeding();
    }
    stopFeeding();
    close(results[0]);
    for (pid_t pid : children)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    // Files handed out to a worker that ended without a word: cancelled when
    // the workers were told to stop (a second signal ends a worker at once,
    // its temporary files removed), otherwise failed.
    for (size_t i = 0; i < handedOut; ++i)
        if (!batch.Known(i))
            batch.Take(i, signalled ? FileResult{Exit::Cancelled, "cancelled"}
                                    : FileResult{Exit::Input, "the worker processing it ended unexpectedly"});
    // Ctrl-C between files: the first file not begun is where the batch stopped.
    if (Interrupted() && batch.Stop() == nullptr && handedOut < batch.Size())
        batch.Take(handedOut, FileResult{Exit::Cancelled, "cancelled"});
}

// The preset is read once (it may come through a pipe) and the library loads
// a private copy of those bytes, so that what is checked here is what runs.
uint32_t LoadPreset(const std::string &preset, int32_t mostPasses) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(preset, bytes, error))
        Fail(Exit::Input, "cannot read preset '" + preset + "': " + error);
    const char *tmp = std::getenv("TMPDIR");
    std::string copy = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tintora-preset-XXXXXX";
    const int fd = mkstemp(copy.data());
    if (fd < 0)
        Fail(Exit::Input,
             "cannot read preset '" + preset + "': no copy in '" + copy + "': " + std::strerror(errno));
    RegisterTempFile(copy);
    bool copied = WriteAll(fd, bytes.data(), bytes.size());
    int copyError = copied ? 0 : errno;
    if (close(fd) != 0 && copied) {
        copied = false;
        copyError = errno;
    }
    uint32_t kind = 0;
    const int32_t status = copied ? TTRLoadLastProcessing(copy.c_str(), &kind) : TTR_OK;
    unlink(copy.c_str());
    UnregisterTempFile(copy);
    if (!copied)
        Fail(Exit::Input,
             "cannot read preset '" + preset + "': no copy in '" + copy + "': " + std::strerror(copyError));
    CheckStatus(status, "the preset '" + preset + "'");
    // A JPEG filter repeats its search once per stored pass: a count from a
    // foreign file could keep the batch busy for ever.
    if (kind == ioLayerJpegFilter && bytes.size() >= kPresetPassesAt + 4) {
        const uint8_t *p = bytes.data() + kPresetPassesAt;
        const int32_t passes =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        if (passes > mostPasses)
            Fail(Exit::Input, "preset '" + preset + "' asks for " + std::to_string(passes) +
                                  " passes of the JPEG filter; more than " + std::to_string(mostPasses) +
                                  " are refused (--max-passes N allows up to N)");
    }
    return kind;
}

int RunApplyPreset(const ParsedArgs &args) {
    ConfigureProgressFromArgs(args);
    BatchOptions o;
    o.Force = args.Has("force");
    o.InPlace = args.Has("in-place");
    o.Quiet = args.Has("quiet");
    o.Strip = args.Has("strip");
    o.Reading = ReadOptionsFrom(args);
    o.Alpha = args.Get("alpha", "keep");
    if (o.Alpha != "keep" && o.Alpha != "process")
        Fail(Exit::Usage, "--alpha '" + o.Alpha + "': expected keep or process");
    o.Encoding = EncodeOptionsFrom(args, nullptr);
    o.Area = ParseAreaOptions(args);
    if (args.Has("out-dir")) o.OutDir = args.Get("out-dir");
    if (o.OutDir.empty() && !o.InPlace) Fail(Exit::Usage, "--out-dir DIR is needed (or --in-place)");
    if (!o.OutDir.empty() && o.InPlace) Fail(Exit::Usage, "--out-dir and --in-place exclude each other");

    const int32_t mostPasses =
        args.Has("max-passes") ? ParseInt("max-passes", args.Get("max-passes"), 1, INT32_MAX) : kMostPasses;

    const std::vector<std::string> &pos = args.Positional();
    const std::string &preset = pos[0];
    const uint32_t kind = LoadPreset(preset, mostPasses);

    if (!o.Quiet)
        std::printf("preset %s: %s\n", preset.c_str(), kind < 6 ? kKindNames[kind] : "unknown kind");

    // Files are told apart by identity, not by name: one file under two names
    // is one file.
    std::map<std::string, std::string> inputs;  // identity: the name first given
    inputs.emplace(FileIdentity(preset), preset);
    for (size_t i = 1; i < pos.size(); ++i) inputs.emplace(FileIdentity(pos[i]), pos[i]);
    std::vector<FileTask> tasks;
    std::map<std::string, std::string> written;  // identity: the input whose output it is
    for (size_t i = 1; i < pos.size(); ++i) {
        FileTask t;
        t.Input = pos[i];
        t.Output = o.InPlace ? t.Input : JoinPath(o.OutDir, BaseName(t.Input));
        const std::string output = FileIdentity(t.Output);
        // An input is written over only with --in-place, whatever --force says.
        if (const auto input = inputs.find(output); !o.InPlace && input != inputs.end())
            Fail(Exit::Output,
                 "output '" + t.Output + "' of '" + t.Input + "' is the input '" + input->second +
                     "' of this batch; nothing was done (inputs are replaced only with --in-place)");
        if (const auto [earlier, fresh] = written.emplace(output, t.Input); !fresh)
            t.Refusal =
                o.InPlace ? "'" + t.Input + "' is the file '" + earlier->second +
                                "', given earlier in this batch; it is corrected once"
                          : "output '" + t.Output + "' was already written by an earlier file of this batch";
        tasks.push_back(std::move(t));
    }
    if (!o.OutDir.empty()) {
        struct stat st;
        if (stat(o.OutDir.c_str(), &st) != 0) {
            if (mkdir(o.OutDir.c_str(), 0777) != 0)
                Fail(Exit::Output, "cannot create '" + o.OutDir + "': " + std::strerror(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            Fail(Exit::Output, "'" + o.OutDir + "' is not a directory");
        }
    }
    const int32_t jobs =
        args.Has("jobs") ? ParseInt("jobs", args.Get("jobs"), 1, kMaxJobs) : AvailableCores();
    const size_t workers = std::min(static_cast<size_t>(jobs), tasks.size());
    Batch batch(tasks, o.Quiet);
    if (workers <= 1)
        RunInThisProcess(kind, o, batch);
    else
        RunInWorkers(kind, o, batch, workers);
    return batch.Finish();
}

}  // namespace

Command ApplyPresetCommand() {
    CommandSpec definition;
    definition.Name = "apply-preset";
    definition.Brief = "apply a saved preset to many files";
    definition.Usage = "PRESET IN... (--out-dir DIR | --in-place) [options]";
    definition.Summary =
        "Applies a preset saved with --save-preset (any of the correct, layer-correct, colorize, fill, "
        "fill-outside and jpeg-filter commands) to every IN. A colour correction applies its stored tables "
        "and gamma; the layer operations search each image for the stored colour ranges. Each result goes to "
        "DIR with the input's file name and format.";
    definition.Details =
        "Prints a line per file and a total. A file that fails is reported and the others are still done; "
        "the exit code is then 1. Ctrl-C stops the batch (exit 130) without leaving a partial file.";
    definition.Options = {
        {"out-dir", "DIR", "directory for the results (created when missing)"},
        {"max-passes", "N",
         "refuse a jpeg-filter preset of more than N passes (default " + std::to_string(kMostPasses) +
             ", the most jpeg-filter --passes takes): each pass searches the whole picture"},
        {"jobs", "N",
         "files processed side by side, each in a worker process of its own (default: the number of "
         "available cores; 1: one after the other in this process)",
         false, false, 'j'},
    };
    for (OptionSpec &o : AreaOptions("the processing of each image")) definition.Options.push_back(o);
    for (OptionSpec &o :
         OutputOptions(true, "write each result over its input file instead of into --out-dir"))
        definition.Options.push_back(o);
    definition.MinPositional = 2;
    definition.MaxPositional = SIZE_MAX;
    definition.ExitCodes = {0, 1, 2, 3, 4, 5, 130};
    return {definition, RunApplyPreset};
}

}  // namespace tool
