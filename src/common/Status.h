// Status values of the engine: the public TTR_* numbers under engine names,
// so a driver's result is what the export returns.
#pragma once

#include <cstdint>

#include "tintora.h"

namespace tintora {

enum class Status : int32_t {
    Ok = TTR_OK,
    BadArgument = TTR_BAD_ARGUMENT,
    NoMemory = TTR_NO_MEMORY,
    Cancelled = TTR_CANCELLED,
    NothingStored = TTR_NOTHING_STORED,
    FileWrite = TTR_FILE_WRITE,
    FileRead = TTR_FILE_READ,
    FileFormat = TTR_FILE_FORMAT,
    NoPreset = TTR_NO_PRESET,
};

constexpr int32_t ToInt(Status s) {
    return static_cast<int32_t>(s);
}

}  // namespace tintora
