// The test builds' allocation hooks: a failure switch for the n-th
// allocation, one for the spare blocks, and the counts the tests read.
#include "platform/FaultInjection.h"

#include "platform/Platform.h"

namespace tintora::platform {

namespace {
long failAt = 0;  // allocations left until the one that fails; 0 = none
long attempts = 0;
long liveBlocks = 0;
bool spareAllocation = false;  // inside AllocSpareBlock
bool failSpare = false;
}  // namespace

namespace detail {

bool NextAllocationSucceeds() {
    if (spareAllocation) return !failSpare;
    ++attempts;
    if (failAt > 0 && --failAt == 0) return false;
    return true;
}

void BlockObtained() {
    ++liveBlocks;
}
void BlockReleased() {
    --liveBlocks;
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
