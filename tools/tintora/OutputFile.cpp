#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Progress.h"
#include "ToolError.h"

namespace tool {

namespace {

std::string DirectoryOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t DefaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CheckOutputAllowed(const std::string &output, const std::vector<std::string> &inputs, bool force,
                        bool inPlace) {
    struct stat st;
    if (stat(output.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) Fail(Exit::Output, "output '" + output + "' is a directory");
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

PendingOutput::PendingOutput(std::string finalPath, bool replace, const std::string &modeFrom)
    : final_(std::move(finalPath)), replace_(replace) {
    std::string pattern = DirectoryOf(final_) + "/." + BaseOf(final_) + ".tintora-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        Fail(Exit::Output, "cannot create a file in '" + DirectoryOf(final_) + "': " + std::strerror(errno));
    temp_ = name.data();
    RegisterTempFile(temp_);
    mode_t mode = DefaultMode();
    struct stat st;
    if (!modeFrom.empty() && stat(modeFrom.c_str(), &st) == 0) mode = st.st_mode & 07777;
    fchmod(fd, mode);
    close(fd);
}

PendingOutput::~PendingOutput() {
    if (!committed_) {
        unlink(temp_.c_str());
        UnregisterTempFile(temp_);
    }
}

namespace {

// Bytes to a file descriptor through a buffer; the first error is kept.
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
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
    if (sink.Error() != 0) fail(sink.Error());
    if (!produced) {
        close(fd);
        return false;
    }
    if (!sink.Drain()) fail(sink.Error());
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
        if (rename(temp_.c_str(), final_.c_str()) != 0)
            Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
    } else {
        // link() refuses to replace, so a file that appeared meanwhile stays.
        if (link(temp_.c_str(), final_.c_str()) == 0) {
            unlink(temp_.c_str());
        } else if (errno == EEXIST) {
            Fail(Exit::Output, "output '" + final_ + "' exists; use --force to replace it");
        } else {
            // File systems without hard links: check once more, then rename.
            if (access(final_.c_str(), F_OK) == 0)
                Fail(Exit::Output, "output '" + final_ + "' exists; use --force to replace it");
            if (rename(temp_.c_str(), final_.c_str()) != 0)
                Fail(Exit::Output, "cannot write '" + final_ + "': " + std::strerror(errno));
        }
    }
    committed_ = true;
    UnregisterTempFile(temp_);
}

}  // namespace tool
