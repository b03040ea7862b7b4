#include "apply/GainProducts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "apply/CpuPath.h"
#include "apply/VectorTables.h"
#include "support/CpuPaths.h"

namespace tintora {
namespace {

// The gamma step's new values as the library forms them: v * G[m] in
// extended precision, rounded half to even and held to 0..255.
void FillLookup(const TGainTable &gains, TGainLookup &lookup) {
    for (int m = 0; m < 256; ++m)
        for (int v = 0; v <= m; ++v) {
            const long double product = static_cast<long double>(v) * gains[m];
            const long double level = !(product > 0.0L)  ? 0.0L
                                      : product > 255.0L ? 255.0L
                                                         : std::rintl(product);
            lookup[m][v] = static_cast<uint8_t>(level);
        }
}

struct GainCase {
    const char *name;
    double gamma;
    int heldRow;  // a row whose gain is raised so that its top products are held at 255, or -1
};

// Every form a gain table fits, run by the kernels of every path that has
// gain kernels (AVX2, AVX-512) over every pair
// (m, v <= m): each pixel holds m once and v in its other bytes, the channel
// tables are identities, so byte b must come out as lookup[m][b]. A form the
// fit accepts must hold for all pairs, held products included.
class GainProductsPath : public ::testing::TestWithParam<CpuPath> {};

TEST_P(GainProductsPath, EveryAcceptedFormGivesEveryPairsValue) {
    if (static_cast<int>(GetParam()) > static_cast<int>(BestCpuPath()))
        GTEST_SKIP() << CpuPathName(GetParam()) << " is not supported here";
    const TVectorKernels &kernels = *VectorKernelsFor(GetParam());
    std::vector<GainCase> cases = {{"gamma 0.3", 0.3, -1},     {"gamma 2.2", 2.2, -1},
                                   {"gamma 5", 5.0, -1},       {"gamma 8", 8.0, -1},
                                   {"held row 200", 1.4, 200}, {"held row 255", 2.2, 255}};
    // And gammas a host might pass, spread evenly in their logarithm over 0.05 to 15.
    std::mt19937 rng(16);
    std::uniform_real_distribution<double> exponent(std::log(0.05), std::log(15.0));
    for (int i = 0; i < 24; ++i) cases.push_back({"a random gamma", std::exp(exponent(rng)), -1});
    static TVectorTables tables;  // large: not on the stack
    static TGainLookup lookup;
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    for (auto &channel : tables.Channel) SplitTable(identity, channel);
    for (const GainCase &c : cases) {
        TGainTable gains;
        BuildGammaGains(gains, static_cast<float>(c.gamma));
        // Its three top products reach 255.5 or more: no exact gain gives them.
        if (c.heldRow > 0) gains[c.heldRow] = 257.5f / static_cast<float>(c.heldRow);
        FillLookup(gains, lookup);
        for (GainForm best : {GainForm::Split, GainForm::Short, GainForm::Long}) {
            const GainForm form = FitGainProducts(lookup, gains, tables, best);
            if (form == GainForm::None) continue;
            for (int bpp : {3, 4}) {
                const TVectorRun runs[][2] = {{nullptr, nullptr},
                                              {kernels.MapGamma3, kernels.MapGamma4},
                                              {kernels.MapShortGamma3, kernels.MapShortGamma4},
                                              {kernels.MapSplitGamma3, kernels.MapSplitGamma4}};
                const TVectorRun run = runs[static_cast<int>(form)][bpp - 3];
                std::vector<uint8_t> pixels, out;
                for (int m = 0; m < 256; ++m)
                    for (int v = 0; v <= m; ++v)
                        for (int k = 0; k < bpp; ++k)
                            pixels.push_back(static_cast<uint8_t>(k == (m + v) % 3 ? m : v));
                const auto count = static_cast<int32_t>(pixels.size() / bpp);
                out.assign(pixels.size(), 0);
                const int32_t done = run(pixels.data(), out.data(), count, tables, false, 0);
                ASSERT_GT(done, count - 64);
                int32_t i = 0;
                for (int m = 0; m < 256; ++m)
                    for (int v = 0; v <= m; ++v, ++i) {
                        if (i >= done) break;
                        for (int k = 0; k < bpp; ++k) {
                            const size_t at = static_cast<size_t>(i) * bpp + k;
                            ASSERT_EQ(out[at], lookup[m][pixels[at]])
                                << c.name << " " << c.gamma << " form " << static_cast<int>(form) << " bpp "
                                << bpp << " m " << m << " v " << v << " byte " << k;
                        }
                    }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GainProducts, GainProductsPath, ::testing::Values(CpuPath::Avx2, CpuPath::Avx512),
                         CpuPathParamName);

}  // namespace
}  // namespace tintora
