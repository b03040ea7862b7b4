// Portable stand-ins for the Windows services: a region is the host's
// membership callback, a global block is heap memory, the host's bitmap
// handle is the bitmap's address and files are POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"

namespace tintora::platform {

bool RegionContains(TRegionHandle region, int32_t x, int32_t y) {
    if (region == nullptr || region->Contains == nullptr) return false;
    return region->Contains(region->Context, x, y) != 0;
}

void *AllocBlock(uint64_t bytes, bool zeroFill) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    if (!detail::NextAllocationSucceeds()) return nullptr;
    void *p = zeroFill ? std::calloc(1, static_cast<std::size_t>(bytes))
                       : std::malloc(static_cast<std::size_t>(bytes));
    if (p != nullptr) detail::BlockObtained();
    return p;
}

void FreeBlock(void *block) {
    if (block == nullptr) return;
    std::free(block);
    detail::BlockReleased();
}

bool AllocationPermitted() {
    return detail::NextAllocationSucceeds();
}

int64_t ProcessId() {
    return static_cast<int64_t>(getpid());
}

void *LockHostBlock(TGlobalHandle handle, std::size_t *available) {
    if (available != nullptr) *available = SIZE_MAX;
    return handle;
}

void UnlockHostBlock(TGlobalHandle) {}

FileHandle FileCreate(const char *name) {
    if (name == nullptr) return kBadFile;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kBadFile : fd;
}

FileHandle FileOpenRead(const char *name) {
    if (name == nullptr) return kBadFile;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kBadFile : fd;
}

int32_t FileRead(FileHandle file, void *buffer, int32_t count) {
    if (file == kBadFile || count < 0) return -1;
    auto *out = static_cast<char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(static_cast<int>(file), out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FileWrite(FileHandle file, const void *buffer, int32_t count) {
    if (file == kBadFile || count < 0) return -1;
    const auto *in = static_cast<const char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(static_cast<int>(file), in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

bool FileClose(FileHandle file) {
    if (file == kBadFile) return false;
    return ::close(static_cast<int>(file)) == 0;
}

int64_t FileBytesLeft(FileHandle file) {
    if (file == kBadFile) return -1;
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t at = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    if (at < 0) return -1;
    return st.st_size > at ? static_cast<int64_t>(st.st_size - at) : 0;
}

namespace {

// The directory part of a path with its last slash; empty for a bare name.
std::string DirectoryPart(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The end of name's chain of symbolic links (which need not exist yet), or
// name itself; empty when the chain is too long or a link cannot be read.
std::string FileBehindLinks(const char *name) {
    std::string path(name);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // Some links report no size; a link longer than it said is refused.
        std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::string();
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : DirectoryPart(path) + link;
    }
    return std::string();
}

// Six letters or digits for a temporary name, different for every call.
std::string UniqueLetters() {
    static std::atomic<uint32_t> serial{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t v = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^
                 (uint64_t{serial.fetch_add(1)} * 0x9E3779B97F4A7C15u);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string letters;
    for (int i = 0; i < 6; ++i) {
        v = v * 6364136223846793005u + 1442695040888963407u;
        letters += kLetters[(v >> 33) % 36];
    }
    return letters;
}

}  // namespace

FileHandle FileCreateBeside(const char *target, std::string &tempName, std::string &replacedName) {
    tempName.clear();
    replacedName.clear();
    if (target == nullptr || !AllocationPermitted()) return kBadFile;
    const std::string replaced = FileBehindLinks(target);
    if (replaced.empty()) return kBadFile;
    // open applies the umask to 0666 itself; a file being replaced lends its
    // permission bits, set again afterwards since the umask may have taken
    // some away.
    struct stat old {};
    const bool replacing = ::stat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = replacing ? (old.st_mode & 0777) : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = DirectoryPart(replaced) + ".ttr" + UniqueLetters();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (replacing && ::fchmod(fd, mode) != 0) {
                ::close(fd);
                ::unlink(name.c_str());
                return kBadFile;
            }
            tempName = name;
            replacedName = replaced;
            return fd;
        }
        if (errno != EEXIST) return kBadFile;
    }
    return kBadFile;
}

bool FileReplace(const char *from, const char *to) {
    return std::rename(from, to) == 0;
}

void FileRemove(const char *name) {
    if (name != nullptr) ::unlink(name);
}

}  // namespace tintora::platform
