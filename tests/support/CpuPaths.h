// Tests that run once on every kernel path: a fixture that forces the path of
// its parameter (skipping paths this processor lacks) and gives the path it
// found back afterwards, and the values and names to instantiate it with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "apply/CpuPath.h"

namespace tintora {

class OnEachCpuPath : public ::testing::TestWithParam<CpuPath> {
protected:
    void SetUp() override {
        if (static_cast<int>(GetParam()) > static_cast<int>(BestCpuPath()))
            GTEST_SKIP() << CpuPathName(GetParam()) << " is not supported here";
        ForceCpuPath(GetParam());
    }
    void TearDown() override { ForceCpuPath(found_); }

private:
    CpuPath found_ = ActiveCpuPath();
};

inline const auto kEveryCpuPath =
    ::testing::Values(CpuPath::Baseline, CpuPath::Ssse3, CpuPath::Avx2, CpuPath::Avx512);

inline std::string CpuPathParamName(const ::testing::TestParamInfo<CpuPath> &param) {
    return CpuPathName(param.param);
}

}  // namespace tintora
