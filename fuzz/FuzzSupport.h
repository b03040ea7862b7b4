// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into values, and snapshots of the six repeat objects taken through the
// exports, so a target can check that a refused call changed none of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "tintora.h"

namespace fuzz {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Take() {
        T v{};
        const size_t n = sizeof(T) < size_ - pos_ ? sizeof(T) : size_ - pos_;
        std::memcpy(&v, data_ + pos_, n);
        pos_ += n;
        return v;
    }
    // A value in lo..hi.
    int32_t Range(int32_t lo, int32_t hi) {
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
        return lo + static_cast<int32_t>(Take<uint32_t>() % span);
    }
    bool Bool() { return (Take<uint8_t>() & 1) != 0; }
    size_t Left() const { return size_ - pos_; }
    const uint8_t *Rest() const { return data_ + pos_; }
    void Bytes(uint8_t *out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = Take<uint8_t>();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The block of every repeat kind as the host would fetch it.
inline std::vector<std::vector<uint8_t>> Snapshot() {
    std::vector<std::vector<uint8_t>> blocks(6);
    for (uint32_t kind = 0; kind < 6; ++kind) {
        const int32_t need = TTRGetLastProcessing(kind, nullptr, 0);
        if (need <= 0) continue;
        blocks[kind].resize(static_cast<size_t>(need));
        const int32_t got = TTRGetLastProcessing(kind, blocks[kind].data(), need);
        if (got != need) {
            std::fprintf(stderr, "kind %u: block of %d bytes came back as %d\n", kind, need, got);
            std::abort();
        }
    }
    return blocks;
}

inline void Require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline std::string TempPath(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr ? dir : "/tmp";
    path += "/tintora-fuzz-";
    path += tag;
    path += "-" + std::to_string(static_cast<long>(::getpid()));
    return path;
}

}  // namespace fuzz
