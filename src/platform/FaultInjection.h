// Fault injection for the test builds: allocation failures on demand and the
// count of global blocks held. The shipped library is built with the
// accounting hooks below doing nothing and without the switches.
#pragma once

namespace tintora::platform {

// Makes the n-th allocation from now fail (1 = the next one); 0 disables.
void FailAllocationAt(long n);
// Global blocks currently held, and allocations attempted since start.
long LiveBlocks();
long AllocationCount();
// true: every AllocSpareBlock fails; false restores.
void FailSpareAllocations(bool fail);

namespace detail {

// Called by the platform sources around every allocation.
bool NextAllocationSucceeds();
void BlockObtained();
void BlockReleased();

}  // namespace detail

}  // namespace tintora::platform
