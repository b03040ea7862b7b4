// Status values of the engine; the numbers are those the exports return.
#pragma once

#include <cstdint>

namespace tintora {

enum class Status : int32_t {
    Ok = 0,
    BadArgument = 1,
    NoMemory = 2,
    Cancelled = 3,
    NothingStored = 4,
    FileWrite = 5,
    FileRead = 6,
    FileFormat = 7,
    NoPreset = 8,
};

constexpr int32_t ToInt(Status s) {
    return static_cast<int32_t>(s);
}

}  // namespace tintora
