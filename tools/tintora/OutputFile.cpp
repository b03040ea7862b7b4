/*
 * Writes output files so that a final name receives only finished content. PendingOutput follows
 * symbolic links to the real target and creates a temporary file beside it. Write or WriteWith
 * fills that file and Commit moves it to the target; without a Commit the destructor deletes it.
 * The temporary name stays registered for removal on an interrupt until it is gone. The other
 * functions compare paths by device and inode and decide beforehand whether an output may be
 * written.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Progress.h"
#include "ToolError.h"

namespace tool {

namespace {

// Gives a path that can be opened or named in a message: "a.png" gives ".", "/a.png" gives "/" and
// "x/a.png" gives "x".
std::string DirectoryOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The directory part of a path with its last slash; empty for a bare name.
std::string DirectoryPart(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The end of path's chain of symbolic links (which need not exist yet), or
// path itself. A relative link is read from the link's own directory.
std::string FileBehindLinks(const std::string &path) {
    constexpr int kMostLinks = 40;
    std::string at = path;
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat st;
        // A name that does not exist ends the chain too, so a dangling link yields the file it
        // would create.
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // Some links report no size; a link longer than it said is refused.
        std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n < 0) Fail(Exit::Output, "cannot write '" + path + "': " + std::strerror(errno));
        if (n == 0 || static_cast<size_t>(n) >= link.size())
            Fail(Exit::Output, "cannot write '" + path + "': the link '" + at + "' cannot be read");
        link.resize(static_cast<size_t>(n));
        // An absolute link replaces the path, while a relative one is joined to the link's
        // directory: "d/a" pointing to "../b" becomes "d/../b".
        at = link[0] == '/' ? link : DirectoryPart(at) + link;
    }
    Fail(Exit::Output, "cannot write '" + path + "': " + std::strerror(ELOOP));
}

// Six letters or digits for a temporary name, different for every call and
// in every worker process.
std::string UniqueLetters() {
    static std::atomic<uint32_t> serial{0};
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t v = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^
                 (uint64_t{serial.fetch_add(1)} * 0x9E3779B97F4A7C15u);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string letters;
    for (int i = 0; i < 6; ++i) {
        v = v * 6364136223846793005u + 1442695040888963407u;
        // The upper bits are used because the low bits of such a generator, taken modulo a power
        // of two, repeat after short periods.
        letters += kLetters[(v >> 33) % 36];
    }
    return letters;
}

}  // namespace

// Comparing device and inode also recognises hard links, symbolic links and different spellings of
// a path. If either file is missing, the answer is false.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Gives equal strings for different spellings of one output, even before it exists. An existing
// file is named by device and inode, a future one by its directory's numbers plus its bare name.
// If the directory is missing too, the resolved path is used after a "?".
std::string FileIdentity(const std::string &path) {
    const auto id = [](const struct stat &st) {
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return id(st);
    const std::string target = FileBehindLinks(path);
    const std::string dir = DirectoryOf(target);
    if (stat(dir.c_str(), &st) != 0) return "?" + target;
    return id(st) + "/" + target.substr(DirectoryPart(target).size());
}

void CheckOutputAllowed(const std::string &output, const std::vector<std::string> &inputs, bool force,
                        bool inPlace) {
    struct stat st;
    if (stat(output.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) Fail(Exit::Output, "output '" + output + "' is a directory");
    // Inputs are compared before force is considered, so --force alone cannot overwrite an input.
    // With inPlace a match is accepted without --force.
    for (const std::string &input : inputs) {
        if (SameFile(output, input)) {
            if (!inPlace)
                Fail(Exit::Output,
                     "output '" + output + "' is the input file; use --in-place to overwrite it");
            return;
        }
    }
    if (!force) Fail(Exit::Output, "output '" + output + "' exists; use --force to replace it");
}

// Initialised from final_, as finalPath has already been moved from. The temporary file shares the
// target's directory because rename and link work only within one file system.
PendingOutput::PendingOutput(std::string finalPath, bool replace)
    : final_(std::move(finalPath)), target_(FileBehindLinks(final_)), replace_(replace) {
    // open applies the umask to 0666 itself; a file being replaced lends its
    // permission bits, set again afterwards since the umask may have taken
    // some away.
    struct stat old;
    const bool replacing = stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = replacing ? (old.st_mode & 0777) : 0666;
    constexpr int kAttempts = 100;
    int fd = -1;
    // A second Ctrl-C (or a batch's SIGTERM) ends the tool at once, removing
    // the registered temporary files: no signal may come between creating
    // the file and registering it, or the file would stay behind.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    int error = 0;
    // Only a name that is already taken leads to another attempt; any other error would come back
    // for every name.
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        const std::string name = DirectoryPart(target_) + ".ttr" + UniqueLetters();
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        error = errno;
        if (fd >= 0) {
            temp_ = name;
            RegisterTempFile(temp_);
        } else if (error != EEXIST) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
        Fail(Exit::Output, "cannot create a file in '" + DirectoryOf(target_) + "': " + std::strerror(error));
    // For example, a file with mode 0664 is created as 0644 under a umask of 022, and fchmod
    // restores 0664. On failure the file is removed here, because the destructor does not run for
    // an object whose constructor did not finish.
    if (replacing && fchmod(fd, mode) != 0) {
        error = errno;
        close(fd);
        unlink(temp_.c_str());
        UnregisterTempFile(temp_);
        Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(error));
    }
    // Only the name is kept. Write and WriteWith reopen the file and truncate it, so a second
    // write replaces the first.
    close(fd);
}

PendingOutput::~PendingOutput() {
    if (!committed_) {
        // Deleted before it is unregistered, so an interrupt between the two steps cannot leave
        // the file behind.
        unlink(temp_.c_str());
        UnregisterTempFile(temp_);
    }
}

namespace {

// Bytes to a file descriptor through a buffer; the first error is kept.
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
    // Bytes reach the file in the order of the calls. With 1,000,000 bytes waiting, 100,000 more
    // would exceed the 1,048,576 of the buffer, so the waiting ones are written first. A block as
    // large as the buffer goes straight to the file, by then with nothing waiting before it.
    bool Put(const uint8_t *data, size_t bytes) override {
        if (error_ != 0) return false;
        if (buffer_.size() + bytes > kBufferBytes && !Drain()) return false;
        if (bytes >= kBufferBytes) return WriteOut(data, bytes);
        buffer_.insert(buffer_.end(), data, data + bytes);
        return true;
    }
    bool Drain() {
        const bool ok = WriteOut(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    int Error() const { return error_; }

private:
    static constexpr size_t kBufferBytes = 1 << 20;
    // write may accept only part of the data, so the loop continues with the rest and repeats a
    // call that a signal interrupted. Once error_ is set, nothing more is written.
    bool WriteOut(const uint8_t *data, size_t bytes) {
        while (bytes > 0 && error_ == 0) {
            const ssize_t n = write(fd_, data, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
                break;
            }
            data += n;
            bytes -= static_cast<size_t>(n);
        }
        return error_ == 0;
    }

    int fd_;
    int error_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace

// Returns false when produce gives up although writing worked; the temporary file is then
// incomplete and must not be committed. Write errors go to Fail instead.
bool PendingOutput::WriteWith(const std::function<bool(ByteSink &)> &produce) {
    const int fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
    FileSink sink(fd);
    bool produced = false;
    try {
        produced = produce(sink);
    } catch (...) {
        close(fd);
        throw;
    }
    const auto fail = [&](int error) {
        close(fd);
        Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(error));
    };
    // Examined before produced, because a producer whose Put was refused normally returns false as
    // well, and the disk error would be lost.
    if (sink.Error() != 0) fail(sink.Error());
    if (!produced) {
        close(fd);
        return false;
    }
    if (!sink.Drain()) fail(sink.Error());
    // Data is flushed before Commit gives it the final name, so a crash should not leave that name
    // on unwritten content. EINVAL is tolerated, as it means that the file does not support
    // syncing.
    if (fsync(fd) != 0 && errno != EINVAL) fail(errno);
    if (close(fd) != 0) Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
    return true;
}

void PendingOutput::Write(const std::vector<uint8_t> &bytes) {
    const int fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved at once, since close may change errno before the message is made.
            const int saved = errno;
            close(fd);
            Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(saved));
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 && errno != EINVAL) {
        const int saved = errno;
        close(fd);
        Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(saved));
    }
    if (close(fd) != 0) Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
}

void PendingOutput::Commit() {
    if (committed_) return;
    if (replace_) {
        // rename replaces the target in one step, so a reader sees either the whole old file or
        // the whole new one.
        if (rename(temp_.c_str(), target_.c_str()) != 0)
            Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
    } else {
        // link() refuses to replace, so a file that appeared meanwhile stays.
        if (link(temp_.c_str(), target_.c_str()) == 0) {
            // After link the file has two names; removing the temporary one leaves the final name.
            unlink(temp_.c_str());
        } else if (errno == EEXIST) {
            Fail(Exit::Output, "output '" + final_ + "' exists; use --force to replace it");
        } else {
            // File systems without hard links: check once more, then rename.
            if (access(target_.c_str(), F_OK) == 0)
                Fail(Exit::Output, "output '" + final_ + "' exists; use --force to replace it");
            if (rename(temp_.c_str(), target_.c_str()) != 0)
                Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
        }
    }
    // Set only after the move succeeded. Every failure above leaves it false, so the destructor
    // still removes the temporary file, and a second Commit returns at once.
    committed_ = true;
    UnregisterTempFile(temp_);
}

}  // namespace tool
