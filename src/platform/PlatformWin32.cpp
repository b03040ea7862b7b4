// The Windows services themselves: GDI regions, movable global memory blocks,
// the host's global memory handle and Win32 file handles (ANSI names).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "platform/Waiting.h"

namespace tintora::platform {

namespace {

// A Win32 file handle travels as the FileHandle integer; INVALID_HANDLE_VALUE
// is -1, the same value as kBadFile.
HANDLE ToHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}
FileHandle FromHandle(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? kBadFile : reinterpret_cast<FileHandle>(h);
}

}  // namespace

bool RegionContains(TRegionHandle region, int32_t x, int32_t y) {
    if (region == nullptr) return false;
    return PtInRegion(static_cast<HRGN>(region), x, y) != FALSE;
}

void *AllocBlock(uint64_t bytes, bool zeroFill) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    if (!detail::NextAllocationSucceeds()) return nullptr;
    const UINT flags = GMEM_MOVEABLE | (zeroFill ? GMEM_ZEROINIT : 0u);
    HGLOBAL h = GlobalAlloc(flags, static_cast<SIZE_T>(bytes));
    if (h == nullptr) return nullptr;
    void *p = GlobalLock(h);
    if (p == nullptr) {
        GlobalFree(h);
        return nullptr;
    }
    detail::BlockObtained();
    return p;
}

void FreeBlock(void *block) {
    if (block == nullptr) return;
    // The block stays locked for its whole life; its handle is found from
    // the pointer, unlocked once and freed.
    HGLOBAL h = GlobalHandle(block);
    if (h == nullptr) return;
    GlobalUnlock(h);
    GlobalFree(h);
    detail::BlockReleased();
}

bool AllocationPermitted() {
    return detail::NextAllocationSucceeds();
}

int64_t ProcessId() {
    return static_cast<int64_t>(GetCurrentProcessId());
}

// ---- Waiting ------------------------------------------------------------------

// The slim lock and the condition variable are each one pointer, zero when
// initialised.
static_assert(sizeof(SRWLOCK) == sizeof(void *) && sizeof(CONDITION_VARIABLE) == sizeof(void *));

void TWaitLock::lock() noexcept {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

void TWaitLock::unlock() noexcept {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

void TWaitCondition::wait(std::unique_lock<TWaitLock> &lock) noexcept {
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&state_),
                              reinterpret_cast<PSRWLOCK>(&lock.mutex()->state_), INFINITE, 0);
}

void TWaitCondition::notify_one() noexcept {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}

void TWaitCondition::notify_all() noexcept {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}

void *LockHostBlock(TGlobalHandle handle, std::size_t *available) {
    if (available != nullptr) *available = 0;
    if (handle == nullptr) return nullptr;
    void *p = GlobalLock(static_cast<HGLOBAL>(handle));
    if (p != nullptr && available != nullptr) *available = GlobalSize(static_cast<HGLOBAL>(handle));
    return p;
}

void UnlockHostBlock(TGlobalHandle handle) {
    if (handle != nullptr) GlobalUnlock(static_cast<HGLOBAL>(handle));
}

FileHandle FileCreate(const char *name) {
    if (name == nullptr) return kBadFile;
    return FromHandle(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileOpenRead(const char *name) {
    if (name == nullptr) return kBadFile;
    return FromHandle(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t FileRead(FileHandle file, void *buffer, int32_t count) {
    if (file == kBadFile || count < 0) return -1;
    auto *out = static_cast<char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(ToHandle(file), out + done, static_cast<DWORD>(count - done), &n, nullptr)) return -1;
        if (n == 0) break;  // end of file
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FileWrite(FileHandle file, const void *buffer, int32_t count) {
    if (file == kBadFile || count < 0) return -1;
    const auto *in = static_cast<const char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        // A write that succeeds without moving a byte would loop forever.
        if (!WriteFile(ToHandle(file), in + done, static_cast<DWORD>(count - done), &n, nullptr) || n == 0)
            return -1;
        done += static_cast<int32_t>(n);
    }
    return done;
}

bool FileClose(FileHandle file) {
    if (file == kBadFile) return false;
    return CloseHandle(ToHandle(file)) != FALSE;
}

int64_t FileBytesLeft(FileHandle file) {
    if (file == kBadFile || GetFileType(ToHandle(file)) != FILE_TYPE_DISK) return -1;
    LARGE_INTEGER size{}, at{}, zero{};
    if (!GetFileSizeEx(ToHandle(file), &size) || !SetFilePointerEx(ToHandle(file), zero, &at, FILE_CURRENT))
        return -1;
    return size.QuadPart > at.QuadPart ? size.QuadPart - at.QuadPart : 0;
}

FileHandle FileCreateBeside(const char *target, std::string &tempName, std::string &replacedName) {
    tempName.clear();
    replacedName.clear();
    if (target == nullptr || !AllocationPermitted()) return kBadFile;
    // A short name in the target's folder fits wherever the target does.
    // CREATE_NEW makes the name ours alone; a clash with a leftover file of
    // another attempt just moves on to the next number.
    const std::string path(target);
    const std::size_t slash = path.find_last_of("\\/:");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    static std::atomic<unsigned> serial{0};
    const unsigned base = (GetCurrentProcessId() << 16) ^ GetTickCount();
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".ttr%08x", base + ++serial);
        const std::string name = folder + suffix;
        HANDLE h =
            CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            tempName = name;
            replacedName = path;
            return FromHandle(h);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return kBadFile;
}

bool FileReplace(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return false;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void FileRemove(const char *name) {
    if (name != nullptr) DeleteFileA(name);
}

}  // namespace tintora::platform
