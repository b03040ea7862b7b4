// Fault injection for the test builds: allocation failures on demand, the
// count of global blocks held, and bands for pictures of any size. The
// shipped library is built with the hooks below doing nothing (or giving
// the shipped value) and without the switches.
#pragma once

#include <cstdint>

namespace tintora::platform {

// Makes the n-th allocation from now fail (1 = the next one); 0 disables.
void FailAllocationAt(long n);
// Global blocks currently held, and allocations attempted since start.
long LiveBlocks();
long AllocationCount();
// true: every AllocSpareBlock fails; false restores.
void FailSpareAllocations(bool fail);
// The bytes a band of rows must hold before a picture is split for worker
// threads. The test builds start at 1, so that their small pictures are
// split as large ones are; 0 restores the shipped value.
void SetSmallestBandBytes(int64_t bytes);

namespace detail {

// Called by the platform sources around every allocation.
bool NextAllocationSucceeds();
void BlockObtained();
void BlockReleased();
// The smallest band the bands are made of, given the shipped value.
int64_t SmallestBandBytes(int64_t shipped);

}  // namespace detail

}  // namespace tintora::platform
