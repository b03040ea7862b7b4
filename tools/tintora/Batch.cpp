/*
 * Plans and runs the correction of many files, either one after the other in this process or
 * spread over forked workers. PlanBatch fixes every output path before any work starts, and
 * RunBatchFiles then passes the tasks through a Batch, which collects one FileResult per task and
 * reports them in input order. RunTask turns a file's failure into a result, so the batch goes on;
 * only a cancelled or usage result stops it. Workers share no memory with the parent: task numbers
 * and results travel through two pipes, and only the parent updates the Batch. Batch::Finish comes
 * last and yields the summary and the exit status.
 */
#include "Batch.h"

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "OutputFile.h"
#include "PngFile.h"
#include "Progress.h"

namespace tool {

// Prefers the affinity mask, so a process restricted to 2 of 16 cores gets 2. The count of online
// processors is the fallback, and 1 the last resort.
int32_t AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(std::min<long>(n, kMaxJobs)) : 1;
}

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    // Trailing slashes are dropped but a lone "/" is kept: "out//" and "a.png" give "out/a.png",
    // while "/" and "a.png" give "/a.png".
    size_t end = dir.size();
    while (end > 1 && dir[end - 1] == '/') --end;
    const std::string head = dir.substr(0, end);
    return head == "/" ? "/" + name : head + "/" + name;
}

// write may take only part of the data, so the loop advances by what was accepted. A call
// interrupted by a signal before it wrote anything is repeated; any other error gives false,
// possibly after some bytes have gone out.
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

std::vector<OptionSpec> BatchOptionSpecs() {
    return {
        {"out-dir", "DIR", "directory for the results (created when missing)"},
        {"jobs", "N",
         "files processed side by side, each in a worker process of its own (default: the number of "
         "available cores; 1: one after the other in this process)",
         false, false, 'j'},
    };
}

BatchOptions ParseBatchOptions(const ParsedArgs &args) {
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
    // This test and the next leave exactly one destination: a directory or the inputs themselves.
    if (o.OutDir.empty() && !o.InPlace) Fail(Exit::Usage, "--out-dir DIR is needed (or --in-place)");
    if (!o.OutDir.empty() && o.InPlace) Fail(Exit::Usage, "--out-dir and --in-place exclude each other");
    o.Jobs = args.Has("jobs") ? ParseInt("jobs", args.Get("jobs"), 1, kMaxJobs) : AvailableCores();
    return o;
}

// Two kinds of conflict are treated differently. An output that would replace a file the batch
// reads fails the whole batch before anything is written, while a repeated output only marks the
// later task with a Refusal. With --out-dir out, a/x.png and b/x.png both lead to out/x.png: the
// first is processed and the second is reported as failed.
std::vector<FileTask> PlanBatch(const std::vector<std::string> &inputs,
                                const std::vector<std::string> &alsoRead, const BatchOptions &o) {
    // Filled completely before the outputs are examined, so an output is also caught when it
    // matches an input that comes later in the list. emplace keeps the first name for an identity.
    std::map<std::string, std::string> read;  // identity: the name first given
    for (const std::string &name : alsoRead) read.emplace(FileIdentity(name), name);
    for (const std::string &name : inputs) read.emplace(FileIdentity(name), name);
    std::vector<FileTask> tasks;
    std::map<std::string, std::string> written;  // identity: the input whose output it is
    for (const std::string &input : inputs) {
        FileTask t;
        t.Input = input;
        t.Output = o.InPlace ? t.Input : JoinPath(o.OutDir, BaseName(t.Input));
        const std::string output = FileIdentity(t.Output);
        // An input is written over only with --in-place, whatever --force says.
        if (const auto other = read.find(output); !o.InPlace && other != read.end())
            Fail(Exit::Output,
                 "output '" + t.Output + "' of '" + t.Input + "' is the input '" + other->second +
                     "' of this batch; nothing was done (inputs are replaced only with --in-place)");
        // emplace does not replace an existing entry. When fresh is false, earlier points to the
        // input that claimed this output first.
        if (const auto [earlier, fresh] = written.emplace(output, t.Input); !fresh)
            t.Refusal =
                o.InPlace ? "'" + t.Input + "' is the file '" + earlier->second +
                                "', given earlier in this batch; it is corrected once"
                          : "output '" + t.Output + "' was already written by an earlier file of this batch";
        tasks.push_back(std::move(t));
    }
    return tasks;
}

void PrepareOutDir(const BatchOptions &o) {
    if (o.OutDir.empty()) return;
    struct stat st;
    if (stat(o.OutDir.c_str(), &st) != 0) {
        // Creates only the last component, so the parent directory must already exist.
        if (mkdir(o.OutDir.c_str(), 0777) != 0)
            Fail(Exit::Output, "cannot create '" + o.OutDir + "': " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        Fail(Exit::Output, "'" + o.OutDir + "' is not a directory");
    }
}

BatchFile ReadBatchFile(const FileTask &task, const BatchOptions &o) {
    // Comes before the decoding, so a refused output costs no reading.
    CheckOutputAllowed(task.Output, {task.Input}, o.Force, o.InPlace);
    BeginReading(BaseName(task.Input));
    LoadedImage loaded = ReadImageFile(task.Input, o.Reading);
    // Taken now because loaded is moved into the WorkImage below. It starts as the input's own
    // format, and the output's name is consulted next.
    FileFormat format = loaded.Format;
    FormatFromName(task.Output, format);
    return BatchFile{WorkImage(std::move(loaded), o.Alpha), format};
}

// Encodes into a PendingOutput and commits it as the very last step. An interrupt is looked for
// before the costly work and again just before the commit; in both cases Fail leaves the function
// without Commit having run.
void WriteBatchFile(const FileTask &task, BatchFile &file, const BatchOptions &o, uint32_t kind,
                    const TClipArea *area) {
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    WorkImage &work = file.Work;
    work.FinishWide(kind, area, task.Input);
    // Lets the output replace its own input without --force.
    const bool overwritesInput = SameFile(task.Output, task.Input);
    PendingOutput pending(task.Output, o.Force || overwritesInput);
    const Image &result = work.Result();
    EncodeInto(pending, result, file.Format, work.ForOutput(o.Encoding, file.Format),
               o.Strip ? Metadata{} : work.Meta(), kWritingStage);
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    pending.Commit();
}

Batch::Batch(const std::vector<FileTask> &tasks, bool quiet)
    : tasks_(tasks), results_(tasks.size()), known_(tasks.size(), false), quiet_(quiet) {
    BeginBatch(tasks.size());
}

// Results may arrive in any order but are reported in task order. If file 2 finishes first it is
// only stored; after file 0 arrives, 0 is reported, and the arrival of 1 then releases both 1 and
// 2.
void Batch::Take(size_t i, FileResult result) {
    results_[i] = std::move(result);
    known_[i] = true;
    while (reported_ < tasks_.size() && known_[reported_]) Report(reported_++);
    BatchFileDone();
}

// Looks at every known result, including those Report has not reached yet, so a stop is noticed
// while earlier files are still being processed. Returns the first one in task order, or null to
// go on.
const FileResult *Batch::Stop() const {
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (known_[i] && (results_[i].Code == Exit::Cancelled || results_[i].Code == Exit::Usage))
            return &results_[i];
    return nullptr;
}

int Batch::Finish() {
    EndBatch();
    // Workers may have finished files after the one the batch stopped at:
    // every output written counts, reported or not.
    size_t written = 0;
    // Adds 1 for each task that is known and Ok. done_ can be smaller, since Report does not count
    // files that come after the stop.
    for (size_t i = 0; i < tasks_.size(); ++i) written += known_[i] && results_[i].Code == Exit::Ok;
    for (size_t i = 0; i < tasks_.size(); ++i) {
        if (!known_[i] || results_[i].Code != Exit::Cancelled) continue;
        Fail(Exit::Cancelled, "cancelled at " + tasks_[i].Input + " after " + std::to_string(written) +
                                  " of " + std::to_string(tasks_.size()) +
                                  " files; no partial output was left");
    }
    // Cancelled results have already left through the loop above, so what remains here is a usage
    // error.
    if (const FileResult *stop = Stop()) Fail(stop->Code, stop->Message);
    if (!quiet_)
        std::printf("%zu file%s: %zu corrected, %zu failed\n", tasks_.size(), tasks_.size() == 1 ? "" : "s",
                    done_, failed_);
    return failed_ == 0 ? 0 : static_cast<int>(Exit::SomeFilesFailed);
}

void Batch::Report(size_t i) {
    const FileResult &r = results_[i];
    const FileTask &t = tasks_[i];
    if (r.Code == Exit::Cancelled || r.Code == Exit::Usage) {
        // From here on later results are no longer printed or counted, so the output ends at the
        // stop, in input order.
        stopped_ = true;
    } else if (stopped_) {
        // Finished by another worker after the stop: kept, not reported.
    } else if (r.Code == Exit::Ok) {
        ++done_;
        if (!quiet_) std::printf("ok      %s -> %s\n", t.Input.c_str(), t.Output.c_str());
    } else {
        ++failed_;
        // Flushed before writing to stderr, so that lines keep their order when both streams go to
        // the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tintora: %s: %s\n", t.Input.c_str(), r.Message.c_str());
        if (!quiet_) std::printf("failed  %s\n", t.Input.c_str());
    }
    std::fflush(stdout);
}

namespace {

// The job signals failure by throwing; the exception's code and message become the file's result.
// A task refused by PlanBatch takes the same path without the job being called.
FileResult RunTask(const FileJob &job, const FileTask &task) {
    FileResult result;
    try {
        if (!task.Refusal.empty()) Fail(Exit::Output, task.Refusal);
        job(task);
    } catch (const ToolError &e) {
        result.Code = e.Code();
        result.Message = e.what();
    } catch (const std::bad_alloc &) {
        result.Code = Exit::Input;
        result.Message = "out of memory";
    }
    return result;
}

void RunInThisProcess(Batch &batch, const FileJob &job) {
    // Stop is asked before each file, so after a cancelled or usage result the remaining tasks
    // stay unknown.
    for (size_t i = 0; i < batch.Size() && batch.Stop() == nullptr; ++i)
        batch.Take(i, RunTask(job, batch.Task(i)));
}

// Worker processes: the library keeps its state per process, so each worker
// is a process of its own, started after the command's setup (a loaded
// preset, say). The parent hands out file numbers one at a time through a
// pipe and reads the results back through another, so a worker takes the next
// file when it is free. A message is one write of at most PIPE_BUF bytes,
// which a pipe never splits.
struct ResultMessage {
    uint32_t Index;
    int32_t Code;
    uint32_t Length;
    // The 12 bytes are the three 4-byte fields above. With a PIPE_BUF of 4096 this leaves 4084
    // bytes of text; Length says how many are used, as no terminating zero is sent.
    char Text[PIPE_BUF - 12];
};
static_assert(sizeof(ResultMessage) == PIPE_BUF);

[[noreturn]] void WorkerLoop(const Batch &batch, const FileJob &job, int workers, int tasks, int results) {
    // The bar belongs to the parent; the cores are shared among the workers.
    ConfigureProgress(false, ProgressInterruptAt());
    // Integer division with a floor of one: 16 cores for 3 workers give 5 threads each, and 4
    // cores for 8 workers give 1.
    SetPngThreads(std::max(1, AvailableCores() / workers));
    for (;;) {
        uint32_t index = 0;
        const ssize_t n = read(tasks, &index, sizeof index);
        // An interrupted read is repeated unless the interrupt was a request to stop, in which
        // case the next line ends the loop.
        if (n < 0 && errno == EINTR && !Interrupted()) continue;
        // A read of 0 bytes means that every write end of the task pipe is closed, which is how
        // the parent says that no more files will come.
        if (n != static_cast<ssize_t>(sizeof index)) break;
        const FileResult r = RunTask(job, batch.Task(index));
        ResultMessage m{};
        m.Index = index;
        m.Code = static_cast<int32_t>(r.Code);
        // A longer message is cut to fit, so that the result stays a single write.
        m.Length = static_cast<uint32_t>(std::min(r.Message.size(), sizeof m.Text));
        std::memcpy(m.Text, r.Message.data(), m.Length);
        if (!WriteAll(results, &m, sizeof m) || r.Code == Exit::Cancelled) break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends the process without the exit handlers and static destructors inherited from the parent.
    // It does not flush stdio either, hence the two calls above.
    _exit(0);
}

void RunInWorkers(Batch &batch, size_t workers, const FileJob &job) {
    int tasks[2], results[2];
    if (pipe(tasks) != 0 || pipe(results) != 0)
        Fail(Exit::Output, std::string("cannot start workers: ") + std::strerror(errno));
    // Text still buffered at fork would be copied into each child and printed again when the child
    // flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<pid_t> children;
    for (size_t w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            // A worker that kept this write end would hold the task pipe open, and no worker would
            // see its end after the parent closes its own copy.
            close(tasks[1]);
            close(results[0]);
            WorkerLoop(batch, job, static_cast<int>(workers), tasks[0], results[1]);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    // The parent drops the ends it does not use. Without closing results[1], its read could not
    // report the end of the pipe once all workers are gone.
    close(tasks[0]);
    close(results[1]);
    size_t handedOut = 0, finished = 0;
    bool feeding = !children.empty();
    // Counts a file as handed out only when its number was written, since the loop below waits for
    // one result per file handed out.
    const auto handOut = [&]() {
        const uint32_t index = static_cast<uint32_t>(handedOut);
        if (WriteAll(tasks[1], &index, sizeof index)) ++handedOut;
    };
    const auto stopFeeding = [&]() {
        // May be called from several places; the flag makes sure that the descriptor is closed
        // only once.
        if (!feeding) return;
        feeding = false;
        close(tasks[1]);
    };
    while (feeding && handedOut < std::min(children.size(), batch.Size())) handOut();
    // With as many workers as files, everything is out after the first round, and closing the pipe
    // now lets each worker leave after its file.
    if (handedOut == batch.Size()) stopFeeding();
    bool signalled = false;
    // Each result makes room for one more number, so no more files are out than there are workers.
    // With 5 files and 2 workers, 0 and 1 go out first, then 2, 3 and 4 as results come in.
    while (finished < handedOut) {
        if (Interrupted() && !signalled) {
            // Ctrl-C: every worker cancels the file it is on.
            signalled = true;
            stopFeeding();
            for (pid_t pid : children) kill(pid, SIGTERM);
        }
        ResultMessage m{};
        const ssize_t n = read(results[0], &m, sizeof m);
        // Goes back to the top of the loop, where an interrupt that woke the read is passed on to
        // the workers.
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof m)) break;  // every worker is gone
        ++finished;
        batch.Take(m.Index, FileResult{static_cast<Exit>(m.Code), std::string(m.Text, m.Length)});
        // A usage error or a cancelled file ends the batch for all. The loop still goes on
        // reading, because files already handed out may yet deliver results.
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
    // Every child is waited for before unanswered files are given a result, so no worker is still
    // writing when the batch is summed up.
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

}  // namespace

// Also covers an empty batch: with 0 workers the in-process loop simply has nothing to do.
void RunBatch(Batch &batch, size_t workers, const FileJob &job) {
    if (workers <= 1)
        RunInThisProcess(batch, job);
    else
        RunInWorkers(batch, workers, job);
}

int RunBatchFiles(const std::vector<FileTask> &tasks, const BatchOptions &o, const FileJob &job) {
    // No more workers than files: 3 files with --jobs 16 start 3, and a single file is processed
    // without a fork.
    const size_t workers = std::min(static_cast<size_t>(o.Jobs), tasks.size());
    Batch batch(tasks, o.Quiet);
    RunBatch(batch, workers, job);
    return batch.Finish();
}

}  // namespace tool
