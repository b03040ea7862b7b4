// Allocation accounting and the failure switch shared by the platform
// implementations.
#pragma once

namespace tintora::platform::detail {

bool NextAllocationSucceeds();
void BlockObtained();
void BlockReleased();

}  // namespace tintora::platform::detail
