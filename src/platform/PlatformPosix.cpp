// Portable stand-ins for the Windows services: a region is the host's
// membership callback, a global block is heap memory, the host's bitmap
// handle is the bitmap's address and files are POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

FileHandle FileCreateBeside(const char *target, std::string &tempName) {
    if (target == nullptr || !AllocationPermitted()) return kBadFile;
    tempName.assign(target);
    tempName.append(".XXXXXX");
    int fd = ::mkstemp(tempName.data());
    if (fd < 0) return kBadFile;
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

bool FileReplace(const char *from, const char *to) {
    return std::rename(from, to) == 0;
}

void FileRemove(const char *name) {
    if (name != nullptr) ::unlink(name);
}

}  // namespace tintora::platform
