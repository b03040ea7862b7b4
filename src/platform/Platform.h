// The operating-system services the engine uses: region membership, global
// memory blocks, the host's bitmap handle and file handles. Off Windows they
// are portable code; on Windows they are the real API calls. The build picks
// one of the two sources; nothing else in the engine knows which it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "tintora.h"

namespace tintora::platform {

// ---- Regions --------------------------------------------------------------

// True when the region contains the pixel (x, y), y in picture order.
bool RegionContains(TRegionHandle region, int32_t x, int32_t y);

// ---- Global memory ----------------------------------------------------------

// A movable global block of `bytes` bytes, locked to a pointer; zero-filled
// when asked. nullptr when the block cannot be obtained, and always for a size
// of 0 or one the address space cannot hold.
void *AllocBlock(uint64_t bytes, bool zeroFill);

// Unlocks and frees a block obtained from AllocBlock; nullptr is ignored.
void FreeBlock(void *block);

// Owns a global block: freed with FreeBlock when the owner goes.
struct BlockDeleter {
    void operator()(void *block) const { FreeBlock(block); }
};
template <typename T>
using BlockPtr = std::unique_ptr<T, BlockDeleter>;

// A global block of `count` elements of T (trivial types only), owned.
template <typename T>
BlockPtr<T> AllocOwned(uint64_t count, bool zeroFill) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count > UINT64_MAX / sizeof(T)) return nullptr;
    return BlockPtr<T>(static_cast<T *>(AllocBlock(count * sizeof(T), zeroFill)));
}

// A global block for a structure its caller can do without (one that only
// saves time), released with FreeBlock. A held block counts in LiveBlocks,
// but the allocation stays outside the FailAllocationAt sequence and
// AllocationCount, so whether it is made never shifts which allocation a
// test makes fail; FailSpareAllocations makes it fail instead.
void *AllocSpareBlock(uint64_t bytes, bool zeroFill);

// True when an allocation of something other than a global block (a repeat
// object, a file name) may go ahead; counts as an allocation for fault
// injection.
bool AllocationPermitted();

// ---- Processes --------------------------------------------------------------

// The running process's identifier. A process forked from one whose engine
// had worker threads holds none of them; comparing tells it so.
int64_t ProcessId();

// ---- The host's bitmap handle ------------------------------------------------

// Locks the host's handle; nullptr when it cannot be locked. *available
// receives the bytes the block is known to hold (SIZE_MAX when unknown).
void *LockHostBlock(TGlobalHandle handle, std::size_t *available);
void UnlockHostBlock(TGlobalHandle handle);

// ---- Files --------------------------------------------------------------------

using FileHandle = intptr_t;
constexpr FileHandle kBadFile = -1;

FileHandle FileCreate(const char *name);    // create or truncate for writing
FileHandle FileOpenRead(const char *name);  // open an existing file for reading
// Bytes transferred (fewer at the end of a file), or -1 on failure.
int32_t FileRead(FileHandle file, void *buffer, int32_t count);
int32_t FileWrite(FileHandle file, const void *buffer, int32_t count);
bool FileClose(FileHandle file);  // false when the close failed
// Bytes from the read position to the end of the file; -1 when that cannot
// be known (a pipe or device).
int64_t FileBytesLeft(FileHandle file);
// Creates a new file for writing under a short unique name (one that fits
// whatever the length of target's last part) in the directory of the file a
// save to `target` replaces; that file's name goes to `replacedName`. The
// file replaced is the one target's chain of symbolic links ends at, or
// target itself. The new file gets the permission bits of the file it will
// replace, or those a plain create gives when there is none; no process-wide
// setting is read or changed for that.
FileHandle FileCreateBeside(const char *target, std::string &tempName, std::string &replacedName);
// Moves `from` over `to`, replacing it.
bool FileReplace(const char *from, const char *to);
void FileRemove(const char *name);

// Owns an open file: closed when the owner goes, unless Close() ran first.
class FileGuard {
public:
    explicit FileGuard(FileHandle file) : file_(file) {}
    ~FileGuard() {
        if (file_ != kBadFile) FileClose(file_);
    }
    FileGuard(const FileGuard &) = delete;
    FileGuard &operator=(const FileGuard &) = delete;

    bool IsOpen() const { return file_ != kBadFile; }
    FileHandle Get() const { return file_; }
    // Closes now; false when the close failed (data may not have reached
    // the disk) or nothing was open.
    bool Close() {
        const FileHandle file = file_;
        file_ = kBadFile;
        return FileClose(file);
    }

private:
    FileHandle file_;
};

}  // namespace tintora::platform
