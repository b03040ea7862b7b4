// One hash of what the library gives for a seeded set of work, to be the
// same on every target: the mixed jobs of every operation kind through the
// classic exports (random pictures, curve settings, gammas, repeats, blocks,
// files and presets), the five curve families on random points and
// parameters, the gamma gains and the ratio table. A target whose extended
// arithmetic differed from x86-64's in any step these reach would change it.
//
// Usage: tintora_exports_hash DIRECTORY [EXPECTED]. Prints the hash of each
// part and of all; with EXPECTED (16 hex digits) exits 1 unless they match.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "curves/TTRBezierCurve.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRLagrangCurve.h"
#include "curves/TTROrvelCurve.h"
#include "curves/TTRSmoothCurve.h"
#include "layers/RatioTable.h"
#include "support/EngineWork.h"
#include "tables/MathProcs.h"

namespace {

using namespace tintora;

// FNV-1a, 64 bits.
class Hash {
public:
    void Add(const void *data, size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3u;
    }
    template <class T>
    void Add(const T &v) {
        Add(&v, sizeof v);
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325u;
};

constexpr uint32_t kJobs = 160;
constexpr int kCurves = 6000;
constexpr int kGammas = 400;

uint64_t Jobs(const std::string &directory) {
    Hash h;
    test::EngineCalls classic(nullptr);
    for (uint32_t seed = 0; seed < kJobs; ++seed) {
        const std::vector<uint8_t> record = test::RunEngineJob(classic, seed, directory);
        h.Add(record.data(), record.size());
    }
    return h.Value();
}

// Curve parameters: the meaningful range, its ends, and beyond it.
float SomeParameter(std::mt19937 &rng) {
    switch (rng() % 6) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return static_cast<float>(rng() % 101) / 100.0f;
        case 3:
            return std::uniform_real_distribution<float>(-0.5f, 2.0f)(rng);
        default:
            return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    }
}

uint64_t Curves() {
    Hash h;
    std::mt19937 rng(2027);
    for (int i = 0; i < kCurves; ++i) {
        int32_t x[3];
        do {
            for (int32_t &v : x) v = static_cast<int32_t>(rng() % 256);
        } while (!(x[0] < x[1] && x[1] < x[2]) && !(x[2] < x[1] && x[1] < x[0]));
        if (x[0] > x[2]) std::swap(x[0], x[2]);
        const TIntPoint black{x[0], static_cast<int32_t>(rng() % 256)};
        const TIntPoint middle{x[1], static_cast<int32_t>(rng() % 256)};
        const TIntPoint white{x[2], static_cast<int32_t>(rng() % 256)};
        const float param = SomeParameter(rng);
        TLevelTable table{};
        BezierCurve(black, middle, white, table);
        h.Add(table);
        h.Add(SmoothCurve(black, middle, white, table, param));
        h.Add(table);
        h.Add(LagrangCurve(black, middle, white, table));
        h.Add(table);
        h.Add(OrvelCurve(black, middle, white, table, param));
        h.Add(table);
        CircleCurve(black, middle, white, table, static_cast<double>(param));
        h.Add(table);
    }
    return h.Value();
}

uint64_t Gains() {
    Hash h;
    std::mt19937 rng(55);
    for (int i = 0; i < kGammas; ++i) {
        const float gamma = i % 2 == 0 ? static_cast<float>(i - 100) / 50.0f
                                       : std::uniform_real_distribution<float>(0.1f, 6.0f)(rng);
        TGainTable gains{};
        BuildGammaGains(gains, gamma);
        h.Add(gains);
    }
    return h.Value();
}

uint64_t Ratios() {
    Hash h;
    h.Add(RatioTable);
    return h.Value();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tintora_exports_hash DIRECTORY [EXPECTED]\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const uint64_t parts[4] = {Jobs(argv[1]), Curves(), Gains(), Ratios()};
    const char *names[4] = {"jobs", "curves", "gains", "ratios"};
    Hash all;
    for (int i = 0; i < 4; ++i) {
        std::printf("%-7s %016llx\n", names[i], static_cast<unsigned long long>(parts[i]));
        all.Add(parts[i]);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(all.Value()));
    std::printf("all     %s\n", text);
    if (argc > 2 && std::strcmp(argv[2], text) != 0) {
        std::fprintf(stderr, "expected %s\n", argv[2]);
        return 1;
    }
    return 0;
}
