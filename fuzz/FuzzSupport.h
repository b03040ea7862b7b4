// Shared pieces of the fuzz targets and of the seed generator: a reader that
// turns the fuzzer's bytes into values and the writer that makes such bytes,
// a fresh library state per input, processings of every kind made by real
// operations, and snapshots of the six repeat objects taken through the
// exports, so a target can check that a refused call changed none of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "interface/Library.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "tintora.h"

namespace fuzz {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // Missing bytes read as zero, so every input is a complete one.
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

// The bytes a Reader takes back as the same values (seed inputs).
class Writer {
public:
    template <typename T>
    void Put(const T &v) {
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
    }
    void Range(int32_t lo, int32_t value) { Put(static_cast<uint32_t>(value - lo)); }
    void Bytes(const void *data, size_t n) {
        const auto *p = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    const std::vector<uint8_t> &Data() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// v itself when it lies in lo..hi, otherwise a value in lo..hi taken from it:
// fields that a seed fills in sensibly read back as they were written.
inline int32_t Fit(int32_t v, int32_t lo, int32_t hi) {
    if (v >= lo && v <= hi) return v;
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    return lo + static_cast<int32_t>((static_cast<uint32_t>(v) - static_cast<uint32_t>(lo)) % span);
}

// A rectangle coordinate, count or size: the value itself, or, when its top
// byte is 0xED, the edge its low byte picks: INT32_MIN, INT32_MIN + 1, -1, 0,
// 1, extent - 1, extent, extent + 1, INT32_MAX - 1 or INT32_MAX, extent being
// the image's width or height. fuzz/int32-edges.dict holds these tagged
// values and the int32 edges themselves, so inputs meet them often.
inline int32_t Edge(int32_t raw, int32_t extent) {
    const auto bits = static_cast<uint32_t>(raw);
    if ((bits >> 24) != 0xEDu) return raw;
    const int64_t e = extent;
    const int64_t edges[] = {INT32_MIN, int64_t{INT32_MIN} + 1, -1,       0, 1, e - 1, e,
                             e + 1,     int64_t{INT32_MAX} - 1, INT32_MAX};
    const int64_t v = edges[(bits & 0xFFu) % 10u];
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The tagged value that Edge turns into edge number `which` (seeds).
inline int32_t EdgeTag(uint32_t which) {
    return static_cast<int32_t>(0xED000000u | (which % 10u));
}

// The pixels of a rectangle's part inside width x height, worked out apart
// from the library, in 64 bits.
inline int64_t PixelsInside(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                            int32_t height) {
    const int64_t w = std::max(width, 0), h = std::max(height, 0);
    const int64_t l = std::clamp<int64_t>(left, 0, w), r = std::clamp<int64_t>(right, 0, w);
    const int64_t t = std::clamp<int64_t>(top, 0, h), b = std::clamp<int64_t>(bottom, 0, h);
    return r > l && b > t ? (r - l) * (b - t) : 0;
}

inline void Require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The library as a freshly loaded process sees it, so that every input runs
// the same way however many ran before it.
inline void ResetLibrary() {
    tintora::platform::FailAllocationAt(0);
    tintora::LibraryUnload();
    tintora::LibraryLoad();
}

using Blocks = std::vector<std::vector<uint8_t>>;

// The block of every repeat kind as the host would fetch it.
inline Blocks Snapshot() {
    Blocks blocks(6);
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

// Range blocks the repeat objects hold: one for each object of kinds 1..5
// whose block names at least one range.
inline long HeldRangeBlocks(const Blocks &blocks) {
    long held = 0;
    for (uint32_t kind = 1; kind < 6; ++kind) {
        const auto &b = blocks[kind];
        const size_t countAt = kind == 1 ? 4 + 1058 : 4 + 4;
        if (b.size() < countAt + 4) continue;
        int32_t count = 0;
        std::memcpy(&count, b.data() + countAt, 4);
        if (count > 0) ++held;
    }
    return held;
}

// A 16 x 16 picture with dark, bright and coloured parts, and a processing of
// every kind 0..5 made from it by the operations themselves.
struct Scene {
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Dest;
    TImageInfo Image{};

    Scene() : Pixels(16 * 16 * 3), Dest(16 * 16 * 3) {
        for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = static_cast<uint8_t>(i * 29 + (i / 48) * 7);
        Image = TImageInfo{16, 16, 48, 0, 3, Pixels.data()};
    }

    int32_t Run(uint32_t kind, double gamma = 1.3) {
        TSampleArea sample{2, 2, 6, 6, nullptr, Image, 10};
        if (kind <= 1) {
            TCorrectionParams p{};
            p.Size = 96;
            p.Image = Image;
            p.DestBits = Dest.data();
            p.AutoDetect = 1;
            p.WhiteMode = p.BlackMode = 1;
            p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
            p.WhiteTargetMode = p.BlackTargetMode = 1;
            p.Samples = &sample;
            p.SampleCount = 1;
            p.Gamma = gamma;
            return TTRDoImageOperation(kind, &p, nullptr);
        }
        TLayerOperationParams p{};
        p.Size = 48;
        p.Image = Image;
        p.DestBits = Dest.data();
        p.Samples = &sample;
        p.SampleCount = 1;
        if (kind == 5)
            p.Value.Passes = 2;
        else
            p.Value.Color = TPixelBytes{{10, 200, 30, 0}};
        return TTRDoImageOperation(kind, &p, nullptr);
    }
};

// Every repeat object holding a processing of its kind.
inline void FillEveryKind() {
    Scene scene;
    for (uint32_t kind = 0; kind < 6; ++kind)
        if (scene.Run(kind) != 0) Require(false, "the scene's operations succeed");
}

// What TTRSetLastProcessing returns for an accepted block of a kind: the
// fixed part of the block and the kind in front of it.
constexpr int32_t AcceptedBytes(uint32_t kind) {
    return kind == 0 ? 1062 : kind == 1 ? 1066 : 12;
}

// The same state before every input: each repeat object holds the scene's
// processing of its kind, no preset is loaded, the curve is the default and
// no allocation is set to fail. Restored from blocks, which is far cheaper
// than loading the library afresh.
inline const Blocks &StandardState() {
    static const Blocks blocks = [] {
        ResetLibrary();
        FillEveryKind();
        return Snapshot();
    }();
    tintora::platform::FailAllocationAt(0);
    for (const auto &b : blocks) {
        uint32_t kind = 0;
        const int32_t r = TTRSetLastProcessing(&kind, b.data(), static_cast<int32_t>(b.size()));
        Require(r == AcceptedBytes(kind), "a block the library wrote is taken back");
    }
    TTRSetPresetFile(nullptr);
    const TCurveSetting curve{ctBezier, 0.0f};
    TTRSetCurve(&curve);
    return blocks;
}

inline std::string TempPath(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr ? dir : "/tmp";
    path += "/tintora-fuzz-";
    path += tag;
    path += "-" + std::to_string(static_cast<long>(::getpid()));
    return path;
}

// The pass count a kind-5 block or file body names; passes cost a search each,
// and a stored count runs as it stands, so targets keep it small.
constexpr int32_t kMaxPasses = 3;

}  // namespace fuzz
