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

// The one text of each status value, which the library hands to every host.
constexpr const char *StatusText(int32_t status) {
    switch (status) {
        case TTR_OK:
            return "success";
        case TTR_BAD_ARGUMENT:
            return "bad argument or nothing to do";
        case TTR_NO_MEMORY:
            return "out of memory";
        case TTR_CANCELLED:
            return "cancelled";
        case TTR_NOTHING_STORED:
            return "nothing stored for the kind";
        case TTR_FILE_WRITE:
            return "creating or writing the file failed";
        case TTR_FILE_READ:
            return "opening or reading the file failed, or its contents were refused";
        case TTR_FILE_FORMAT:
            return "not a processing file: no HVPRESET magic, or a kind outside 0..5";
        case TTR_NO_PRESET:
            return "no preset loaded";
        default:
            return "unknown status";
    }
}

}  // namespace tintora
