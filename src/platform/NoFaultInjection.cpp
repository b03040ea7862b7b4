// The shipped library's allocation hooks: every allocation goes ahead and
// nothing is counted.
#include "platform/FaultInjection.h"
#include "platform/Platform.h"

namespace tintora::platform {

namespace detail {

bool NextAllocationSucceeds() {
    return true;
}
void BlockObtained() {}
void BlockReleased() {}
int64_t SmallestBandBytes(int64_t shipped) {
    return shipped;
}

}  // namespace detail

void *AllocSpareBlock(uint64_t bytes, bool zeroFill) {
    return AllocBlock(bytes, zeroFill);
}

}  // namespace tintora::platform
