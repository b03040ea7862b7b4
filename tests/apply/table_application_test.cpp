/*
 * Holds the fast ApplyCorrection to the plain ApplyCorrectionReference byte for byte, and both to
 * small results worked out by hand. Helpers make images, tables and masks from a seeded generator,
 * and a request then points into those buffers, so they must outlive the call. The suites with a
 * CPU path parameter repeat the comparison on each path, and some go through TApplyPlan to see
 * which gain form was chosen. The plain tests run a table of cases through both implementations.
 * The forced CPU path and the progress log are shared between tests, so a test that changes one
 * has to restore or reset it.
 */
#include "apply/TableApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/CpuPaths.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::TestImage;

// With these tables a pixel changes only through the gamma step, so at gamma 1.0 the expected
// result is a plain copy.
TCorrectionTables IdentityTables() {
    TCorrectionTables t;
    for (auto &table : t.Table)
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return t;
}

// The request carries one set of dimensions, stride and orientation for both pictures, taken from
// src, so dest must have the same layout and at least as many bytes. It keeps raw pointers:
// resizing or destroying src, dest or the mask before the call leaves them dangling.
TApplyRequest RequestFor(TestImage &src, void *dest, const TCorrectionTables &tables, double gamma,
                         const uint8_t *layer = nullptr, int32_t layerRowBytes = 0) {
    // The braces zero whatever is not set below. Tests that fill a request by hand rely on this
    // too: they leave Size at zero and still expect the usual status.
    TApplyRequest r{};
    r.Size = 1072;
    r.Width = src.Width;
    r.Height = src.Height;
    r.RowStride = src.RowStride;
    r.Orientation = src.Orientation;
    r.BytesPerPixel = src.BytesPerPixel;
    r.SourceBits = src.Bytes.data();
    r.DestBits = dest;
    r.LayerBits = layer;
    r.LayerRowBytes = layerRowBytes;
    r.Tables = tables;
    r.Gamma = gamma;
    return r;
}

using ApplyFn = Status (*)(const TApplyRequest &, const TProgress &);

// One entry for each way of applying a correction. The name only labels failure messages, and the
// shared signature lets a test loop over both with the same expectations.
struct Implementation {
    const char *name;
    ApplyFn apply;
};
const Implementation kImplementations[] = {
    {"kernels", [](const TApplyRequest &r, const TProgress &p) { return ApplyCorrection(r, p); }},
    {"reference", &ApplyCorrectionReference}};

// Masks: none, random bits, and long runs of clear and set bytes with mixed
// bytes between them, so that every branch of the run skipping is taken;
// halves: the left half of every row set, with one mixed byte before the
// clear right half.
enum class MaskKind { None, Random, Runs, Halves };

// Fills the mask row by row, drawing from rng only for mixed bytes. MaskKind::None has no branch
// of its own here and would come out as Runs, so callers filter it out first, as MaskFor does.
std::vector<uint8_t> MakeMask(MaskKind kind, int32_t rowBytes, int32_t height, std::mt19937 &rng) {
    std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < rowBytes; ++i) {
            uint8_t &b = mask[static_cast<size_t>(y) * rowBytes + i];
            if (kind == MaskKind::Random)
                b = static_cast<uint8_t>(rng());
            else if (kind == MaskKind::Halves)
                b = i < rowBytes / 2 ? 0xFF : i == rowBytes / 2 ? static_cast<uint8_t>(rng()) : 0x00;
            else {
                // Groups of three bytes share a phase, and each row shifts the pattern by one
                // group. In row 0 bytes 3 to 5 are set, 6 to 8 mixed and 9 to 11 clear; phase 3
                // and the next phase 0 are both clear, so bytes 9 to 14 form one clear run of 48
                // pixels. Row 1 starts with the set group instead.
                const int phase = (i / 3 + y) % 4;
                b = phase == 0 ? 0x00 : phase == 1 ? 0xFF : phase == 2 ? static_cast<uint8_t>(rng()) : 0x00;
            }
        }
    return mask;
}

// Random entries follow no order and differ between tables, so a byte looked up in the wrong table
// or at the wrong level almost surely changes the result.
TCorrectionTables RandomTables(std::mt19937 &rng) {
    TCorrectionTables tables;
    for (auto &t : tables.Table)
        for (auto &v : t) v = static_cast<uint8_t>(rng());
    return tables;
}

// The mask of a kind (none: an empty one and a null layer) for rows of width pixels.
struct TestMask {
    // Set even when there is no mask, in which case it goes into the request beside a null layer.
    int32_t RowBytes;
    std::vector<uint8_t> Bits;
    // The pointer is into Bits, so the TestMask must stay alive and unchanged while a request uses
    // it.
    const uint8_t *Layer() const { return Bits.empty() ? nullptr : Bits.data(); }
};

TestMask MaskFor(MaskKind kind, int32_t width, int32_t height, std::mt19937 &rng) {
    // One bit per pixel, rounded up to whole groups of four bytes: width 1 gives 4 bytes, 33 gives
    // 8 and 300 gives 40.
    TestMask m{(width + 31) / 32 * 4, {}};
    if (kind != MaskKind::None) m.Bits = MakeMask(kind, m.RowBytes, height, rng);
    return m;
}

// Every vector path this processor supports, then the baseline again for
// the suites that follow.
class TableApplicationPath : public OnEachCpuPath {};

INSTANTIATE_TEST_SUITE_P(Paths, TableApplicationPath, kEveryCpuPath, CpuPathParamName);

// The kernels against the straightforward loop, on random images and tables.
// Widths reach past several of the widest vector blocks with every tail.
TEST_P(TableApplicationPath, KernelsMatchTheReference) {
    // The seed is fixed, so a failing combination comes back with the same image, tables and mask.
    // Adding or reordering draws changes the data of the combinations after it.
    std::mt19937 rng(2024);
    // Beside ordinary gammas stand the awkward ones: zero, NaN, a negative one, 1e300, which is
    // beyond the float range, and 1.00000001, which differs from 1.0 as a double but not as a
    // float.
    const double gammas[] = {1.0, 2.0, 0.45, 1.00000001, 0.0,   std::numeric_limits<double>::quiet_NaN(),
                             1.5, 0.2, 3.0,  -2.0,       1e300, 10.0};
    for (int bpp : {3, 4})
        for (int orientation : {0, 1, 2})
            for (int32_t width : {1, 3, 8, 13, 67, 100, 161, 300})
                for (int pad : {0, 5})
                    for (MaskKind mk : {MaskKind::None, MaskKind::Random, MaskKind::Runs})
                        for (double gamma : gammas)
                            for (bool inPlace : {false, true}) {
                                // Five rows are enough for each byte column of a Runs mask to pass
                                // through all four phases.
                                const int32_t height = 5;
                                // Rounds the row up to four bytes, then adds the pad. Width 13 at
                                // 3 bytes per pixel is 39 bytes, so the stride is 40, or 45 with
                                // the pad; the odd stride makes rows start at unaligned addresses.
                                const int32_t stride = (width * bpp + 3) / 4 * 4 + pad;
                                TestImage src(width, height, bpp, orientation, stride);
                                src.FillRandom(rng);
                                const TCorrectionTables tables = RandomTables(rng);
                                const TestMask mask = MaskFor(mk, width, height, rng);
                                const int32_t rowBytes = mask.RowBytes;
                                const uint8_t *layer = mask.Layer();

                                // Each implementation gets its own copy of the source, because in
                                // place the first call would otherwise overwrite the input of the
                                // second.
                                TestImage want = src, got = src;
                                std::vector<uint8_t> wantDest(src.Bytes.size()), gotDest(src.Bytes.size());
                                // Both destinations start with the same random bytes. A byte that
                                // only one implementation writes, row padding included, then
                                // almost surely shows up as a difference.
                                for (size_t i = 0; i < wantDest.size(); ++i)
                                    wantDest[i] = gotDest[i] = static_cast<uint8_t>(rng());
                                void *wantOut =
                                    inPlace ? static_cast<void *>(want.Bytes.data()) : wantDest.data();
                                void *gotOut =
                                    inPlace ? static_cast<void *>(got.Bytes.data()) : gotDest.data();
                                TApplyRequest wantReq =
                                    RequestFor(want, wantOut, tables, gamma, layer, rowBytes);
                                TApplyRequest gotReq =
                                    RequestFor(got, gotOut, tables, gamma, layer, rowBytes);
                                ASSERT_EQ(ApplyCorrectionReference(wantReq, nullptr), Status::Ok);
                                ASSERT_EQ(ApplyCorrection(gotReq, nullptr), Status::Ok);
                                const std::string name = "bpp " + std::to_string(bpp) + " orientation " +
                                                         std::to_string(orientation) + " width " +
                                                         std::to_string(width) + " pad " +
                                                         std::to_string(pad) + " mask " +
                                                         std::to_string(static_cast<int>(mk)) + " gamma " +
                                                         std::to_string(gamma) + (inPlace ? " in place" : "");
                                // In place this compares the results. With a separate destination
                                // it compares the sources instead, and would catch a write into
                                // one of them.
                                ASSERT_EQ(want.Bytes, got.Bytes) << name;
                                ASSERT_EQ(wantDest, gotDest) << name;
                            }
}

// Pictures of 16 MiB or more written to a buffer of their own are stored
// past the caches, from each row's first 64-byte boundary of the
// destination, and so are long runs outside a mask; rows of an odd stride
// start at every offset from one (32-bit rows then mapped from a point
// inside a pixel), bottom-up ones running downwards in memory.
TEST_P(TableApplicationPath, LargePicturesMatchTheReference) {
    std::mt19937 rng(16);
    // The size only just clears the mark: 2411 * 3 * 2320 is 16,780,560 bytes of pixels against
    // 16,777,216 in 16 MiB. One column or one row less would put the pixel bytes of the 3-byte
    // case below it.
    const int32_t width = 2411, height = 2320;  // 16.8 MB at 3 bytes per pixel
    const struct {
        double gamma;
        MaskKind mk;
        int32_t orientation;
    } cases[] = {{1.0, MaskKind::None, 1},
                 {1.0, MaskKind::None, 0},
                 {2.2, MaskKind::None, 0},
                 {1.0, MaskKind::Runs, 1},
                 {1.0, MaskKind::Halves, 1}};
    for (int bpp : {3, 4})
        for (const auto [gamma, mk, orientation] : cases) {
            // At 4 bytes per pixel the stride is 9649, so successive rows step through all 64
            // offsets from a 64-byte boundary. At 3 bytes it is 7238, which moves the start by 6
            // bytes from row to row.
            TestImage src(width, height, bpp, orientation, width * bpp + 5);
            src.FillRandom(rng);
            const TCorrectionTables tables = RandomTables(rng);
            // For Halves the row has 304 mask bytes: 0 to 151 are set, 152 is mixed and the rest
            // clear. Pixels 1224 to 2410 then form one run of 1187 outside the mask, while the
            // runs of Runs stay short.
            const TestMask mask = MaskFor(mk, width, height, rng);
            const int32_t rowBytes = mask.RowBytes;
            const uint8_t *layer = mask.Layer();
            // The same filler in both buffers lets the whole vectors be compared, padding between
            // rows included.
            std::vector<uint8_t> want(src.Bytes.size(), 7), got(src.Bytes.size(), 7);
            ASSERT_EQ(ApplyCorrectionReference(RequestFor(src, want.data(), tables, gamma, layer, rowBytes),
                                               nullptr),
                      Status::Ok);
            ASSERT_EQ(ApplyCorrection(RequestFor(src, got.data(), tables, gamma, layer, rowBytes), nullptr),
                      Status::Ok);
            ASSERT_TRUE(want == got) << "bpp " << bpp << " gamma " << gamma << " mask "
                                     << static_cast<int>(mk) << " orientation " << orientation;
        }
}

// Ordinary gammas take the vector gamma kernel with split products (exact
// for them, and the cheapest); larger ones dearer forms; only gammas whose
// gains leave the usual range fall back. The ssse3 path maps tables with
// the portable kernels, which are faster there.
TEST_P(TableApplicationPath, GammaProductsServeOrdinaryGammas) {
    std::vector<uint8_t> src(64 * 4), dest(64 * 4);
    TApplyRequest r{};
    r.Width = 64;
    r.Height = 1;
    r.RowStride = 64 * 4;
    r.Orientation = 1;
    r.BytesPerPixel = 4;
    r.SourceBits = src.data();
    r.DestBits = dest.data();
    r.Tables = IdentityTables();
    // Says which paths should report vector kernels. Gamma 1.0 does not change this: the tables
    // are still mapped by vector code, only without gains.
    const bool vectorPath = GetParam() == CpuPath::Avx2 || GetParam() == CpuPath::Avx512;
    for (double gamma : {1.0, 0.1, 0.45, 0.8, 1.2, 1.5, 2.0, 2.2, 3.0, 5.0, 10.0}) {
        r.Gamma = gamma;
        // Only Prepare runs here. The test reads the choices the plan made, and no pixel is
        // mapped.
        TApplyPlan plan;
        ASSERT_EQ(plan.Prepare(r), Status::Ok);
        EXPECT_EQ(plan.ChosenPath(), GetParam());
        EXPECT_EQ(plan.Vectorised(), vectorPath) << "gamma " << gamma;
        // None has two causes: a path without gain kernels, or gamma 1.0, which needs no gains. Of
        // the other gammas only 10.0 is expected to need Long; 5.0 still fits Split.
        const GainForm expected = !vectorPath || gamma == 1.0 ? GainForm::None
                                  : gamma == 10.0             ? GainForm::Long
                                                              : GainForm::Split;
        EXPECT_EQ(plan.ChosenGainForm(), expected) << "gamma " << gamma;
    }
}

// Every form of gain products against the straightforward loop, each asked
// for in turn (a form that is not exact for a gamma gives way to a dearer
// one, so every form runs for some of these gammas).
TEST_P(TableApplicationPath, EveryGainFormMatchesTheReference) {
    std::mt19937 rng(77);
    // Counts the forms the plans really chose, not the ones asked for, since a request for Split
    // may end as Short or Long.
    std::map<GainForm, int> used;
    for (GainForm best : {GainForm::Split, GainForm::Short, GainForm::Long})
        for (double gamma : {0.1, 0.45, 1.2, 2.2, 5.0, 8.0, 10.0})
            for (int bpp : {3, 4})
                for (bool inPlace : {false, true}) {
                    // A width of 131 is two blocks of 64 pixels and three more, so the kernels
                    // also meet a tail.
                    TestImage src(131, 7, bpp, 1);
                    src.FillRandom(rng);
                    const TCorrectionTables tables = RandomTables(rng);
                    TestImage want = src, got = src;
                    std::vector<uint8_t> wantDest(src.Bytes.size()), gotDest(src.Bytes.size());
                    void *wantOut = inPlace ? static_cast<void *>(want.Bytes.data()) : wantDest.data();
                    void *gotOut = inPlace ? static_cast<void *>(got.Bytes.data()) : gotDest.data();
                    ASSERT_EQ(ApplyCorrectionReference(RequestFor(want, wantOut, tables, gamma), nullptr),
                              Status::Ok);
                    TApplyPlan plan;
                    // The last argument is the cheapest form the plan may try. The request is a
                    // temporary that is gone after this statement, so MapRows works from what
                    // Prepare took out of it.
                    ASSERT_EQ(plan.Prepare(RequestFor(got, gotOut, tables, gamma), best), Status::Ok);
                    plan.MapRows(0, src.Height);
                    ++used[plan.ChosenGainForm()];
                    const std::string name = "form " + std::to_string(static_cast<int>(best)) + " gamma " +
                                             std::to_string(gamma) + " bpp " + std::to_string(bpp) +
                                             (inPlace ? " in place" : "");
                    ASSERT_EQ(want.Bytes, got.Bytes) << name;
                    ASSERT_EQ(wantDest, gotDest) << name;
                }
    // The other paths have no gain kernels and report None, so the counts mean something only
    // here. Looking up a form that was not used inserts a zero, which fails the check as intended.
    if (GetParam() == CpuPath::Avx2 || GetParam() == CpuPath::Avx512) {
        EXPECT_GT(used[GainForm::Split], 0);
        EXPECT_GT(used[GainForm::Short], 0);
        EXPECT_GT(used[GainForm::Long], 0);
    }
}

// The casts compare paths by enumerator value, so the enumerators must run from the weakest path
// to the strongest. If the best is Avx2, forcing Ssse3 must give exactly Ssse3, while forcing
// Avx512 must end at Avx2 or lower.
TEST(CpuPaths, ForcingNeverGoesBeyondTheBest) {
    for (CpuPath path : {CpuPath::Baseline, CpuPath::Ssse3, CpuPath::Avx2, CpuPath::Avx512}) {
        ForceCpuPath(path);
        EXPECT_LE(static_cast<int>(ActiveCpuPath()), static_cast<int>(BestCpuPath()));
        if (static_cast<int>(path) <= static_cast<int>(BestCpuPath())) {
            EXPECT_EQ(ActiveCpuPath(), path);
        }
    }
    // The forced path outlasts this test, so the best one is put back for those that follow.
    ForceCpuPath(BestCpuPath());
}

TEST(TableApplication, GammaStep) {
    struct Case {
        const char *name;
        int bpp;
        TPixelBytes in;
        double gamma;
        TPixelBytes out;
    };
    // One gain, chosen by the largest byte, scales the whole pixel. In the first case 200 becomes
    // 255 * sqrt(200 / 255), about 225.8, a gain of 1.129; 40 and 80 then give 45.2 and 90.3,
    // rounded to 45 and 90. In the second case the fourth byte is the largest, and at 255 its gain
    // is 1, so the same colour stays as it was.
    const Case cases[] = {
        {"gamma 2.0 keeps the channel ratios", 3, PixelBytes(40, 80, 200), 2.0, PixelBytes(45, 90, 226)},
        {"fourth byte 255: gain 1", 4, PixelBytes(40, 80, 200, 255), 2.0, PixelBytes(40, 80, 200, 255)},
        {"gamma 1.00000001 is 1.0 as a float", 3, PixelBytes(40, 80, 200), 1.00000001,
         PixelBytes(40, 80, 200)},
        {"gamma 1.00000001 on black", 3, PixelBytes(0, 0, 0), 1.00000001, PixelBytes(0, 0, 0)},
        {"infinite gamma: no step", 3, PixelBytes(40, 80, 200), std::numeric_limits<double>::infinity(),
         PixelBytes(40, 80, 200)},
        {"gamma 0: black", 3, PixelBytes(40, 80, 200), 0.0, PixelBytes(0, 0, 0)},
    };
    for (const auto &impl : kImplementations)
        for (const auto &c : cases) {
            TestImage src(1, 1, c.bpp, 1);
            src.Set(0, 0, c.in);
            TestImage dst(1, 1, c.bpp, 1);
            const TApplyRequest r = RequestFor(src, dst.Bytes.data(), IdentityTables(), c.gamma);
            ASSERT_EQ(impl.apply(r, nullptr), Status::Ok) << impl.name << " " << c.name;
            const TPixelBytes got = dst.Get(0, 0);
            // Compares only the bytes the format stores; at 3 bytes per pixel the fourth byte of
            // the expected value has no counterpart in the image.
            EXPECT_EQ(0, std::memcmp(got.Bytes, c.out.Bytes, static_cast<size_t>(c.bpp)))
                << impl.name << " " << c.name << ": " << int(got.Bytes[0]) << "," << int(got.Bytes[1]) << ","
                << int(got.Bytes[2]);
        }
}

// Gammas whose gains turn negative, infinite or NaN once formed (a double
// beyond the float range, a negative one) never make an out-of-range level.
TEST(TableApplication, ExtremeGammasStayInRange) {
    std::mt19937 rng(5);
    // This round covers 3-byte pixels and asks only for the Ok status. It includes 1e-300, which
    // becomes zero as a float, and 3.4e38, which is just inside the float range.
    for (double gamma : {1e300, -1e300, -2.0, -0.5, 1e-300, 3.4e38})
        for (const auto &impl : kImplementations) {
            TestImage src(64, 4, 3, 1);
            src.FillRandom(rng);
            TestImage dst(64, 4, 3, 1);
            TCorrectionTables tables = IdentityTables();
            ASSERT_EQ(impl.apply(RequestFor(src, dst.Bytes.data(), tables, gamma), nullptr), Status::Ok)
                << impl.name << " gamma " << gamma;
        }
    // Here the two implementations must also agree on the bytes, with 4-byte pixels, whose fourth
    // byte takes part in choosing the gain.
    for (double gamma : {1e300, -2.0, -0.5}) {
        TestImage src(64, 4, 4, 1);
        src.FillRandom(rng);
        TestImage a(64, 4, 4, 1), b(64, 4, 4, 1);
        TCorrectionTables tables = IdentityTables();
        ApplyCorrectionReference(RequestFor(src, a.Bytes.data(), tables, gamma), nullptr);
        ApplyCorrection(RequestFor(src, b.Bytes.data(), tables, gamma), nullptr);
        EXPECT_EQ(a.Bytes, b.Bytes) << "gamma " << gamma;
    }
}

TEST(TableApplication, IdentityTablesCopy) {
    std::mt19937 rng(3);
    for (int bpp : {3, 4}) {
        TestImage src(17, 3, bpp, 0);
        src.FillRandom(rng);
        TestImage dst(17, 3, bpp, 0);
        // Takes over the source's bytes, then the loop below overwrites the pixels with 7, so that
        // the comparison can pass only if the call really copied them.
        dst.Bytes = src.Bytes;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 17; ++x) dst.Set(x, y, FilledPixel(7));
        ASSERT_EQ(ApplyCorrection(RequestFor(src, dst.Bytes.data(), IdentityTables(), 1.0), nullptr),
                  Status::Ok);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 17; ++x)
                ASSERT_EQ(0, std::memcmp(src.Pixel(x, y), dst.Pixel(x, y), static_cast<size_t>(bpp)))
                    << "bpp " << bpp << " pixel " << x << "," << y;
    }
}

TEST(TableApplication, MaskBitsSelectPixels) {
    // Inverting moves 10, 20 and 30 far from themselves, so a mapped pixel cannot be mistaken for
    // a copied one.
    TCorrectionTables invert;
    for (auto &t : invert.Table)
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(255 - i);
    for (const auto &impl : kImplementations) {
        // Width 33: 8 mask bytes per row; pixel 8 is the top bit of byte 1.
        TestImage src(33, 2, 3, 0);
        src.Fill(PixelBytes(10, 20, 30));
        TestImage dst(33, 2, 3, 0);
        std::vector<uint8_t> mask(16, 0);
        mask[0] = 0x80;      // row 0, pixel 0
        mask[8 + 1] = 0x80;  // row 1, pixel 8
        ASSERT_EQ(impl.apply(RequestFor(src, dst.Bytes.data(), invert, 1.0, mask.data(), 8), nullptr),
                  Status::Ok);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 33; ++x) {
                // Mask bits run from the top bit down, so pixel x is bit 7 - x % 8 of byte x / 8.
                // Pixels outside the mask are not skipped: the destination must receive their
                // source value.
                const bool inside = (y == 0 && x == 0) || (y == 1 && x == 8);
                const TPixelBytes want = inside ? PixelBytes(245, 235, 225) : PixelBytes(10, 20, 30);
                EXPECT_EQ(0, std::memcmp(dst.Pixel(x, y), want.Bytes, 3))
                    << impl.name << " pixel " << x << "," << y;
            }
    }
}

// The 3 × 2 example: which stored row is picture row 0, and Orientation 2
// writing both rows over the one stored row.
TEST(TableApplication, Orientations) {
    // Adds one to each level, with 255 wrapping to 0. The sources below hold 50, so a mapped byte
    // is 51, a copied one 50 and an untouched one 0.
    TCorrectionTables plus;
    for (auto &t : plus.Table)
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i + 1);
    for (const auto &impl : kImplementations) {
        for (int orientation : {0, 1}) {
            std::vector<uint8_t> src(24, 50), dst(24, 0);
            TApplyRequest r{};
            r.Width = 3;
            r.Height = 2;
            r.RowStride = 12;
            r.Orientation = orientation;
            r.BytesPerPixel = 3;
            r.SourceBits = src.data();
            r.DestBits = dst.data();
            r.Tables = plus;
            r.Gamma = 1.0;
            ProgressLog::Reset(1);  // stop after picture row 0
            EXPECT_EQ(impl.apply(r, &ProgressLog::Callback), Status::Cancelled);
            // With Orientation 0 picture row 0 is the last stored row and starts at byte 12; with
            // 1 it is the first.
            const size_t row0 = orientation == 0 ? 12 : 0;
            for (size_t i = 0; i < 24; ++i) {
                // Three pixels fill 9 of the 12 bytes of a row, and the 3 padding bytes must stay
                // 0.
                const bool written = i >= row0 && i < row0 + 9;
                EXPECT_EQ(dst[i], written ? 51 : 0)
                    << impl.name << " orientation " << orientation << " byte " << i;
            }
        }
        // Orientation 2: row 0's mask marks pixel 0, row 1's pixel 1; the
        // stored row ends with row 1's result.
        std::vector<uint8_t> src(12, 50), dst(12, 0);
        std::vector<uint8_t> mask = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
        TApplyRequest r{};
        r.Width = 3;
        r.Height = 2;
        r.RowStride = 12;
        r.Orientation = 2;
        r.BytesPerPixel = 3;
        r.SourceBits = src.data();
        r.DestBits = dst.data();
        r.LayerBits = mask.data();
        r.LayerRowBytes = 4;
        r.Tables = plus;
        r.Gamma = 1.0;
        EXPECT_EQ(impl.apply(r, nullptr), Status::Ok);
        // Row 0 leaves 51, 50, 50 as its pixels. Row 1 then maps pixel 1 and copies the others
        // from the source, which puts pixel 0 back to 50. The last three bytes are padding and
        // keep their 0.
        const std::vector<uint8_t> want = {50, 50, 50, 51, 51, 51, 50, 50, 50, 0, 0, 0};
        EXPECT_EQ(dst, want) << impl.name << " orientation 2";
    }
}

TEST(TableApplication, ProgressAndCancellation) {
    TCorrectionTables plus;
    for (auto &t : plus.Table)
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        const char *name;
        int cancelAt;
        Status status;
        std::vector<double> calls;
        int rowsWritten;
    };
    // Progress is reported after each row as the share of rows done, so four rows give steps of
    // 0.25. The row that was just reported stays written on a cancel, and a cancel on the last
    // call still returns Cancelled although the picture is complete.
    const Case cases[] = {
        {"no cancel", 0, Status::Ok, {0.25, 0.5, 0.75, 1.0}, 4},
        {"cancel on the second call", 2, Status::Cancelled, {0.25, 0.5}, 2},
        {"cancel on the last row", 4, Status::Cancelled, {0.25, 0.5, 0.75, 1.0}, 4},
    };
    for (const auto &impl : kImplementations)
        for (int gammaOn = 0; gammaOn < 2; ++gammaOn)
            for (const auto &c : cases) {
                TestImage src(5, 4, 4, 0);
                src.Fill(PixelBytes(10, 10, 10, 10));
                TestImage dst(5, 4, 4, 0);
                // The log is shared, so it is reset before each run; otherwise the calls of the
                // previous case would be counted too.
                ProgressLog::Reset(c.cancelAt);
                // As a float 1.00000001 equals 1.0, so the levels stay the same and 11 is expected
                // in both rounds.
                const TApplyRequest r = RequestFor(src, dst.Bytes.data(), plus, gammaOn ? 1.00000001 : 1.0);
                EXPECT_EQ(impl.apply(r, &ProgressLog::Callback), c.status) << impl.name << " " << c.name;
                EXPECT_EQ(ProgressLog::Values, c.calls) << impl.name << " " << c.name;
                // Looks at the last pixel of each row, which shows that a reported row was
                // finished to its end: 10 becomes 11, and rows after the cancel keep 0.
                for (int32_t y = 0; y < 4; ++y)
                    EXPECT_EQ(dst.Get(4, y).Bytes[0], y < c.rowsWritten ? 11 : 0)
                        << impl.name << " " << c.name << " row " << y;
            }
}

TEST(TableApplication, BadRequestsWriteNothing) {
    struct Case {
        const char *name;
        // Breaks one field of a request that is otherwise valid, so BadArgument can only come from
        // that field.
        void (*spoil)(TApplyRequest &);
    };
    const Case cases[] = {
        {"nil source", [](TApplyRequest &r) { r.SourceBits = nullptr; }},
        {"nil destination", [](TApplyRequest &r) { r.DestBits = nullptr; }},
        {"2 bytes per pixel", [](TApplyRequest &r) { r.BytesPerPixel = 2; }},
        {"5 bytes per pixel", [](TApplyRequest &r) { r.BytesPerPixel = 5; }},
        {"width 0", [](TApplyRequest &r) { r.Width = 0; }},
        {"negative height", [](TApplyRequest &r) { r.Height = -1; }},
    };
    for (const auto &impl : kImplementations)
        for (const auto &c : cases) {
            TestImage src(4, 4, 3, 1);
            src.Fill(FilledPixel(9));
            std::vector<uint8_t> dst(src.Bytes.size(), 0);
            // If anything were mapped, gamma 2.0 would lift the 9s to about 48, so a destination
            // still full of zeros shows that no row was written.
            TApplyRequest r = RequestFor(src, dst.data(), IdentityTables(), 2.0);
            c.spoil(r);
            ProgressLog::Reset();
            EXPECT_EQ(impl.apply(r, &ProgressLog::Callback), Status::BadArgument)
                << impl.name << " " << c.name;
            EXPECT_EQ(dst, std::vector<uint8_t>(src.Bytes.size(), 0)) << impl.name << " " << c.name;
            // The arguments must be checked before the first progress call, so a refused request
            // leaves the log empty.
            EXPECT_TRUE(ProgressLog::Values.empty()) << impl.name << " " << c.name;
        }
}

}  // namespace
}  // namespace tintora
