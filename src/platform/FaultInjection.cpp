// The test builds' allocation hooks: a failure switch for the n-th
// allocation, one for the spare blocks, and the counts the tests read.
#include "platform/FaultInjection.h"

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"

namespace tintora::platform {

// Engines on several threads allocate at once: the counters are atomic and
// the spare-allocation mark belongs to the thread that set it.
namespace {
std::atomic<long> failAt{0};  // allocations left until the one that fails; 0 = none
std::atomic<long> attempts{0};
std::atomic<long> liveBlocks{0};
thread_local bool spareAllocation = false;  // inside AllocSpareBlock
std::atomic<bool> failSpare{false};
std::atomic<int64_t> smallestBand{1};  // 0: the shipped value
}  // namespace

namespace detail {

bool NextAllocationSucceeds() {
    if (spareAllocation) return !failSpare;
    ++attempts;
    // Counts down only while armed, so that exactly one allocation fails.
    long left = failAt.load(std::memory_order_relaxed);
    while (left > 0)
        if (failAt.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left != 1;
    return true;
}

void BlockObtained() {
    ++liveBlocks;
}
void BlockReleased() {
    --liveBlocks;
}

int64_t SmallestBandBytes(int64_t shipped) {
    const int64_t bytes = smallestBand.load(std::memory_order_relaxed);
    return bytes > 0 ? bytes : shipped;
}

}  // namespace detail

void *AllocSpareBlock(uint64_t bytes, bool zeroFill) {
    spareAllocation = true;
    void *block = AllocBlock(bytes, zeroFill);
    spareAllocation = false;
    return block;
}

void FailSpareAllocations(bool fail) {
    failSpare = fail;
}

void SetSmallestBandBytes(int64_t bytes) {
    smallestBand = bytes < 0 ? 0 : bytes;
}

void FailAllocationAt(long n) {
    failAt = n < 0 ? 0 : n;
}
long LiveBlocks() {
    return liveBlocks;
}
long AllocationCount() {
    return attempts;
}

}  // namespace tintora::platform
