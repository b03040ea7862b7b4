// Checks shared by the tone-curve tests: runs of expected entries, and the
// plain polylines that several families reduce to.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "curves/TTRCurves.h"

namespace tintora::test {

// A run of consecutive entries starting at First.
struct Entries {
    int First;
    std::vector<int> Values;
};

// One case of a curve family: the three points, the family's parameter (in
// the type the family takes it) and runs of entries the table must hold.
template <typename P = void>
struct CurveCase {
    const char *Name;
    TIntPoint Black, Middle, White;
    P Param;
    std::vector<Entries> Expected;
};

// The case of a family without a parameter.
template <>
struct CurveCase<void> {
    const char *Name;
    TIntPoint Black, Middle, White;
    std::vector<Entries> Expected;
};

inline ::testing::AssertionResult HasEntries(const TLevelTable &table, const Entries &run) {
    std::ostringstream misses;
    for (size_t k = 0; k < run.Values.size(); ++k) {
        const int i = run.First + static_cast<int>(k);
        if (table[i] != run.Values[k])
            misses << " [" << i << "] is " << int{table[i]} << ", expected " << run.Values[k] << ";";
    }
    if (misses.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << misses.str();
}

inline ::testing::AssertionResult SameTables(const TLevelTable &actual, const TLevelTable &expected) {
    std::ostringstream misses;
    for (int i = 0; i < 256; ++i)
        if (actual[i] != expected[i])
            misses << " [" << i << "] is " << int{actual[i]} << ", expected " << int{expected[i]} << ";";
    if (misses.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << misses.str();
}

// The exact level of the polyline black - middle - white at integer level i,
// as a rational p / q (q > 0), flat beyond the end points when flat is set,
// and otherwise continuing the end segments.
inline void PolylineAt(const TIntPoint &b, const TIntPoint &m, const TIntPoint &w, int i, bool flat,
                       int64_t &p, int64_t &q) {
    if (flat && i <= b.X) {
        p = b.Y, q = 1;
    } else if (flat && i > w.X) {
        p = w.Y, q = 1;
    } else if (i <= m.X) {
        p = int64_t{b.Y} * (m.X - b.X) + int64_t{m.Y - b.Y} * (i - b.X), q = m.X - b.X;
    } else {
        p = int64_t{m.Y} * (w.X - m.X) + int64_t{w.Y - m.Y} * (i - m.X), q = w.X - m.X;
    }
}

// Flat beyond the end points, rounded to nearest with halves to even.
inline void RoundedPolyline(const TIntPoint &b, const TIntPoint &m, const TIntPoint &w, TLevelTable &table) {
    for (int i = 0; i < 256; ++i) {
        int64_t p, q;
        PolylineAt(b, m, w, i, true, p, q);
        int64_t f = p >= 0 ? p / q : -((-p + q - 1) / q);  // floor
        const int64_t twice = 2 * (p - f * q);             // 2 * fraction * q
        if (twice > q || (twice == q && f % 2 != 0)) ++f;
        table[i] = static_cast<uint8_t>(f);
    }
}

// The end segments continued, rounded down and clamped to 0..255.
inline void FlooredPolyline(const TIntPoint &b, const TIntPoint &m, const TIntPoint &w, TLevelTable &table) {
    for (int i = 0; i < 256; ++i) {
        int64_t p, q;
        PolylineAt(b, m, w, i, false, p, q);
        const int64_t f = p >= 0 ? p / q : -((-p + q - 1) / q);
        table[i] = static_cast<uint8_t>(f < 0 ? 0 : f > 255 ? 255 : f);
    }
}

}  // namespace tintora::test
