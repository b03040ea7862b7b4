/*
 * Checks how measured and target points become correction tables. A typical test draws a tiny
 * image, takes neutral parameters from ParamsFor, changes a few fields, runs BuildCorrection and
 * compares the reported points. Expected tables come from LinearLevelMap or BuildToneCurve and are
 * compared byte for byte, so these tests cover the choice of points and of map, not the shape of
 * the curves. The fixture resets the library state before each test.
 */
#include "analysis/CorrectionBuilding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "curves/TTRCurves.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"

namespace tintora {
namespace {

using test::TestImage;

std::string Str(TPixelBytes p, int count) {
    std::string s;
    for (int k = 0; k < count; ++k) s += (k ? "," : "") + std::to_string(p.Bytes[k]);
    return s;
}

::testing::AssertionResult SameBytes(TPixelBytes a, TPixelBytes b, int count) {
    // Comparing count bytes lets 24-bit cases leave the fourth byte out.
    if (std::memcmp(a.Bytes, b.Bytes, static_cast<size_t>(count)) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Str(a, count) << " vs " << Str(b, count);
}

// Parameters that correct nothing yet: the value-initialisation leaves both point modes,
// AutoDetect and the area list at zero, and tests switch on what they need. Bits points into img,
// so img must outlive the result.
TAnalysisParams ParamsFor(TestImage &img) {
    TAnalysisParams p{};
    p.Size = 72;
    p.Width = img.Width;
    p.Height = img.Height;
    p.RowStride = img.RowStride;
    p.Orientation = img.Orientation;
    p.Bits = img.Bytes.data();
    p.BytesPerPixel = img.BytesPerPixel;
    p.WhiteTarget = FilledPixel(255);
    p.BlackTarget = FilledPixel(0);
    // Target mode 1 takes the target as given, without scaling it to the measured colour.
    p.WhiteTargetMode = 1;
    p.BlackTargetMode = 1;
    return p;
}

// Right and bottom are exclusive: on a ramp starting at level 1, columns 20 to 41 cover levels
// 21..41. Kind 0 marks a white area, 1 black, 2 gray and 3 colour.
TReferenceArea Area(int32_t l, int32_t t, int32_t r, int32_t b, int32_t kind) {
    return TReferenceArea{l, t, r, b, 0, kind, 0};
}

// A one-row gray ramp with levels first..last (no clipped bytes in between).
TestImage Ramp(int first, int last) {
    TestImage img(last - first + 1, 1, 3, 0);
    // Column x holds level first + x, so both ends must lie in 0..255 for the cast to keep them.
    for (int x = 0; x <= last - first; ++x) img.Set(x, 0, FilledPixel(static_cast<uint8_t>(first + x)));
    return img;
}

// Expects channel c to be the plain line from black (measured to target) to white, in all 256
// entries.
void ExpectStraight(const TCorrectionTables &t, int c, TPixelBytes bm, TPixelBytes bt, TPixelBytes wm,
                    TPixelBytes wt, const std::string &name) {
    TLevelTable want;
    LinearLevelMap(bm.Bytes[c], bt.Bytes[c], wm.Bytes[c], wt.Bytes[c], want);
    EXPECT_EQ(0, std::memcmp(t.Table[c], want, 256)) << name << " channel " << c;
}

// Expects the default tone curve through three points, where x is the measured level and y the
// target level.
void ExpectCurve(const TCorrectionTables &t, int c, TIntPoint b, TIntPoint m, TIntPoint w,
                 const std::string &name) {
    TLevelTable want;
    BuildToneCurve(kDefaultCurve, b, m, w, want);
    EXPECT_EQ(0, std::memcmp(t.Table[c], want, 256)) << name << " channel " << c;
}

class CorrectionBuilding : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
};

TEST_F(CorrectionBuilding, NoPointsCorrectedGivesIdentity) {
    TestImage img = Ramp(3, 200);
    TAnalysisParams p = ParamsFor(img);
    // The search is allowed, yet with both modes 0 the measured points stay at 255 and 0 instead
    // of moving to levels near 200 and 3.
    p.AutoDetect = 1;
    TCorrectionTables t;
    // Known fill bytes, different for tables and points, show afterwards which fields were left
    // untouched.
    std::memset(&t, 0xAB, sizeof t);
    TCorrectionPoints pts;
    std::memset(&pts, 0xCD, sizeof pts);
    EXPECT_TRUE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t.Table[c][i], i) << "channel " << c;
    EXPECT_EQ(t.Table[3][0], 0xAB) << "table 3 of a 24-bit image is not written";
    EXPECT_EQ(pts.Kind, 5);
    // All four bytes are compared: the white and black fields are filled whole even for a 24-bit
    // image.
    EXPECT_TRUE(SameBytes(pts.WhiteMeasured, FilledPixel(255), 4));
    EXPECT_TRUE(SameBytes(pts.WhiteTarget, FilledPixel(255), 4));
    EXPECT_TRUE(SameBytes(pts.BlackMeasured, FilledPixel(0), 4));
    EXPECT_TRUE(SameBytes(pts.BlackTarget, FilledPixel(0), 4));
    EXPECT_TRUE(SameBytes(pts.MidMeasured, FilledPixel(0xCD), 4)) << "kind 5 leaves the middle fields";
    EXPECT_TRUE(SameBytes(pts.MidTarget, FilledPixel(0xCD), 4));
}

TEST_F(CorrectionBuilding, MissingTablesOrBitsWriteNothing) {
    TestImage img = Ramp(3, 200);
    TAnalysisParams p = ParamsFor(img);
    TCorrectionPoints pts;
    std::memset(&pts, 0xCD, sizeof pts);
    EXPECT_FALSE(BuildCorrection(p, kDefaultCurve, nullptr, &pts));
    // Two untouched fill bytes read as one 16-bit value, so the points were not written.
    EXPECT_EQ(pts.Kind, 0xCDCD);
    // Second half: the tables are present now, but the pixels are missing.
    p.Bits = nullptr;
    TCorrectionTables t;
    std::memset(&t, 0xAB, sizeof t);
    EXPECT_FALSE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    EXPECT_EQ(t.Table[0][0], 0xAB);
    EXPECT_EQ(pts.Kind, 0xCDCD);
}

// The whole-image search depth by mode, and an area winning over it.
TEST_F(CorrectionBuilding, SearchDepths) {
    TestImage img = Ramp(1, 120);  // n-th brightest is 121 - n, n-th darkest is n
    struct Case {
        const char *name;
        int32_t whiteMode, blackMode;
        bool whiteArea;
        uint8_t white, black;
    };
    // The expected levels give the depths: modes 1 and 2 search to the 5th pixel, 3 to the 50th, 4
    // to the 100th, and the other modes listed to the 2nd. White mode 3 thus gives 121 - 50 = 71
    // and black mode 4 gives 100. With the area, white is the mean of levels 21..41, which is 31.
    const Case cases[] = {
        {"white 0, black 1: depths 2 and 5", 0, 1, false, 119, 5},
        {"white 1, black 2", 1, 2, false, 116, 5},
        {"white 3, black 4", 3, 4, false, 71, 100},
        {"white 4, black 3", 4, 3, false, 21, 50},
        {"white 7, black 9", 7, 9, false, 119, 2},
        {"white 3 with a white area: its mean", 3, 1, true, 31, 5},
    };
    for (const auto &c : cases) {
        TAnalysisParams p = ParamsFor(img);
        p.AutoDetect = 1;
        p.WhiteMode = c.whiteMode;
        p.BlackMode = c.blackMode;
        // Declared outside the if because p.Areas keeps its address until BuildCorrection has run.
        const TReferenceArea area = Area(20, 0, 41, 1, 0);  // levels 21..41
        if (c.whiteArea) {
            p.Areas = &area;
            p.AreaCount = 1;
        }
        TCorrectionTables t;
        TCorrectionPoints pts{};
        EXPECT_TRUE(BuildCorrection(p, kDefaultCurve, &t, &pts)) << c.name;
        EXPECT_EQ(pts.WhiteMeasured.Bytes[0], c.white) << c.name;
        EXPECT_EQ(pts.BlackMeasured.Bytes[0], c.black) << c.name;
        // An end with mode 0 is still measured here, as the other end is corrected, but its goal
        // is its own level: white 119 maps to 119. A mode such as 7 or 9 counts as corrected.
        const TPixelBytes whiteGoal = c.whiteMode != 0 ? FilledPixel(255) : pts.WhiteMeasured;
        const TPixelBytes blackGoal = c.blackMode != 0 ? FilledPixel(0) : pts.BlackMeasured;
        EXPECT_TRUE(SameBytes(pts.WhiteTarget, whiteGoal, 3)) << c.name;
        EXPECT_TRUE(SameBytes(pts.BlackTarget, blackGoal, 3)) << c.name;
        for (int ch = 0; ch < 3; ++ch)
            ExpectStraight(t, ch, pts.BlackMeasured, blackGoal, pts.WhiteMeasured, whiteGoal, c.name);
    }
}

TEST_F(CorrectionBuilding, AreasAndTheirModes) {
    // Levels 1..120; a white area over levels 90..99, a second one over
    // 10..19, a black area over 30..39. Cases use the first `areaCount`.
    TestImage img = Ramp(1, 120);
    // Column x holds level x + 1, so columns 89 to 98 are levels 90..99.
    const std::vector<TReferenceArea> areas = {Area(89, 0, 99, 1, 0), Area(9, 0, 19, 1, 0),
                                               Area(29, 0, 39, 1, 1)};
    struct Case {
        const char *name;
        int32_t areaCount, autoDetect, whiteMode, blackMode;
        uint8_t white, black;
    };
    // Mode 1 takes the area's extreme, 99 for white and 30 for black; the second white area would
    // have given 19. An end with mode 0 skips its area: white then comes from the search at depth
    // 2, 119, while black without a search stays at 0. Black mode 4 takes the brightest pixel of
    // its area, 39.
    const Case cases[] = {
        {"first white area, black area", 3, 0, 1, 1, 99, 30},
        {"white area ignored when white is not corrected", 2, 1, 0, 1, 119, 5},
        {"black area ignored, no search", 3, 0, 1, 0, 99, 0},
        {"brightest avoiding clipping in both areas", 3, 0, 2, 4, 99, 39},
        {"the white area wins over the search", 2, 1, 1, 1, 99, 5},
    };
    for (const auto &c : cases) {
        TAnalysisParams p = ParamsFor(img);
        p.AutoDetect = c.autoDetect;
        p.WhiteMode = c.whiteMode;
        p.BlackMode = c.blackMode;
        p.Areas = areas.data();
        p.AreaCount = c.areaCount;
        TCorrectionTables t;
        TCorrectionPoints pts{};
        BuildCorrection(p, kDefaultCurve, &t, &pts);
        EXPECT_EQ(pts.WhiteMeasured.Bytes[0], c.white) << c.name;
        EXPECT_EQ(pts.BlackMeasured.Bytes[0], c.black) << c.name;
    }
}

TEST_F(CorrectionBuilding, WhiteTargetWithoutSearch) {
    TestImage img = Ramp(3, 200);
    TAnalysisParams p = ParamsFor(img);
    p.WhiteMode = 1;
    p.WhiteTarget = PixelBytes(200, 220, 240);
    TCorrectionTables t;
    TCorrectionPoints pts{};
    EXPECT_TRUE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    // With neither a search nor an area the measured white stays at 255, so the last table entry
    // of a channel is that channel's target.
    EXPECT_TRUE(SameBytes(pts.WhiteMeasured, FilledPixel(255), 3));
    // The three channels differ because the white target has a different byte for each.
    EXPECT_EQ(t.Table[0][255], 200);
    EXPECT_EQ(t.Table[1][255], 220);
    EXPECT_EQ(t.Table[2][255], 240);
    EXPECT_EQ(t.Table[0][0], 0);
}

TEST_F(CorrectionBuilding, ResolveTarget) {
    struct Case {
        const char *name;
        TPixelBytes measured, target;
        int32_t mode;
        uint8_t count;
        bool single;
        TPixelBytes expected;
    };
    const TPixelBytes m = PixelBytes(240, 230, 250), w = FilledPixel(255);
    // Mode 0 scales the target by largest measured / largest target: 255 × 250/255 = 250. Mode 2
    // scales the measured colour the other way, by 255/250 = 1.02: 240 becomes 244.8, rounded to
    // 245, and 230 becomes 234.6, rounded to 235. Mode 1 returns the target and modes 3 and -1 the
    // measured colour. A zero divisor has to end in zeros.
    const Case cases[] = {
        {"mode 0", m, w, 0, 3, false, FilledPixel(250)},
        {"mode 1", m, w, 1, 3, false, FilledPixel(255)},
        {"mode 2", m, w, 2, 3, false, PixelBytes(245, 235, 255)},
        {"mode 3", m, w, 3, 3, false, m},
        {"mode -1", m, w, -1, 3, false, m},
        {"F 1.0625, 212.5 to even", FilledPixel(255), PixelBytes(200, 220, 240), 0, 3, false,
         PixelBytes(212, 234, 255)},
        {"mode 0, zero target", m, FilledPixel(0), 0, 3, false, FilledPixel(0)},
        {"mode 2, zero measured", FilledPixel(0), PixelBytes(9, 8, 7), 2, 3, false, FilledPixel(0)},
        {"fourth byte counts", PixelBytes(100, 100, 100, 200), FilledPixel(100), 0, 4, false,
         FilledPixel(200)},
        // 5 × 0.1 as a double lies just above 0.5; the product is exact.
        {"double factor, exact product", PixelBytes(5, 10, 10), FilledPixel(1), 2, 3, false,
         PixelBytes(1, 1, 1)},
        // 1/6 is below it as a double and above it as a float.
        {"double factor 1/6", PixelBytes(3, 6, 6), FilledPixel(1), 2, 3, false, PixelBytes(0, 1, 1)},
        {"float factor 1/6", PixelBytes(3, 6, 6), FilledPixel(1), 2, 3, true, PixelBytes(1, 1, 1)},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(
            SameBytes(ResolveTarget(c.measured, c.target, c.mode, c.count, c.single), c.expected, c.count))
            << c.name;
}

// The example gray area: mean 120,110,130 between black 10,12,8 and white
// 240,230,250; the straight maps send it to 122,115,129, so it is to come
// out at 129 in every channel.
TEST_F(CorrectionBuilding, GrayAreaGoesNeutral) {
    TestImage img(6, 1, 3, 1);
    img.Set(0, 0, PixelBytes(10, 12, 8));
    img.Set(1, 0, PixelBytes(240, 230, 250));
    for (int x = 2; x < 6; ++x) img.Set(x, 0, PixelBytes(120, 110, 130));
    // The gray area reaches past the image on purpose and is clipped to columns 2..5. The colour
    // area covers the black and white pixels, so counting it would shift the measured middle.
    const std::vector<TReferenceArea> areas = {Area(1, 0, 2, 1, 0), Area(0, 0, 1, 1, 1), Area(2, 0, 60, 9, 2),
                                               Area(0, 0, 2, 1, 3)};
    TAnalysisParams p = ParamsFor(img);
    p.WhiteMode = 1;
    p.BlackMode = 1;
    p.Areas = areas.data();
    p.AreaCount = static_cast<int32_t>(areas.size());
    // A target far from neutral: a gray area must ignore it and take the highest of the three
    // mapped levels instead.
    p.MidTarget = PixelBytes(1, 2, 3);
    p.MidTargetMode = 1;
    TCorrectionTables t;
    TCorrectionPoints pts{};
    EXPECT_TRUE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    EXPECT_EQ(pts.Kind, 7);
    EXPECT_TRUE(SameBytes(pts.MidMeasured, PixelBytes(120, 110, 130), 3));
    EXPECT_TRUE(SameBytes(pts.MidTarget, FilledPixel(129), 3)) << "the colour area plays no part";
    EXPECT_TRUE(SameBytes(pts.BlackMeasured, PixelBytes(10, 12, 8), 3));
    EXPECT_TRUE(SameBytes(pts.WhiteMeasured, PixelBytes(240, 230, 250), 3));
    const int bm[3] = {10, 12, 8}, mm[3] = {120, 110, 130}, wm[3] = {240, 230, 250};
    // The curves have to pass through the measured levels of their own channel, while the middle
    // goal 129 is common to all three; that is what turns the area neutral.
    for (int c = 0; c < 3; ++c) ExpectCurve(t, c, {bm[c], 0}, {mm[c], 129}, {wm[c], 255}, "gray");
}

TEST_F(CorrectionBuilding, MiddleOutsideBlackAndWhiteDropsItPerChannel) {
    TestImage img(3, 1, 3, 1);
    img.Set(0, 0, PixelBytes(10, 12, 8));
    img.Set(1, 0, PixelBytes(240, 230, 250));
    img.Set(2, 0, PixelBytes(120, 240, 130));  // green above its white level
    const std::vector<TReferenceArea> areas = {Area(1, 0, 2, 1, 0), Area(0, 0, 1, 1, 1), Area(2, 0, 3, 1, 2)};
    TAnalysisParams p = ParamsFor(img);
    p.WhiteMode = 1;
    p.BlackMode = 1;
    p.Areas = areas.data();
    p.AreaCount = 3;
    TCorrectionTables t;
    TCorrectionPoints pts{};
    // The result is false because one channel lost its middle point, yet the tables are still
    // built and are checked below.
    EXPECT_FALSE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    EXPECT_EQ(pts.Kind, 7);
    // The common goal is read back from the result, as this test is about which channels use it.
    // Channel 0 is blue, 1 green and 2 red.
    const uint8_t g = pts.MidTarget.Bytes[0];
    ExpectCurve(t, 0, {10, 0}, {120, g}, {240, 255}, "blue");
    // Green measures 240 in the middle but 230 at white, so no curve can rise through its points
    // in order and the straight map is expected.
    ExpectStraight(t, 1, pts.BlackMeasured, pts.BlackTarget, pts.WhiteMeasured, pts.WhiteTarget, "green");
    ExpectCurve(t, 2, {8, 0}, {130, g}, {250, 255}, "red");
}

// Colour areas: their joint mean is the middle point, resolved against
// MidTarget with a float factor; the targets may fall.
TEST_F(CorrectionBuilding, ColourAreasUseMidTarget) {
    TestImage img = Ramp(1, 120);
    // The colour areas hold one pixel each, levels 50 and 70, so their joint mean is 60. The black
    // area lies between them in the list to show that it is passed over.
    const std::vector<TReferenceArea> areas = {Area(49, 0, 50, 1, 3), Area(0, 0, 9, 1, 1),
                                               Area(69, 0, 70, 1, 3)};
    TAnalysisParams p = ParamsFor(img);
    p.WhiteMode = 1;
    // With this mode the black area is used but its pixels are not: measured black is 0, although
    // the area holds levels 1..9.
    p.BlackMode = 9;
    // White goes to 0 and black to 255, so the expected curve falls from (0, 255) through (60, 30)
    // to (255, 0).
    p.WhiteTarget = FilledPixel(0);
    p.BlackTarget = FilledPixel(255);
    p.Areas = areas.data();
    p.AreaCount = 3;
    p.MidTarget = FilledPixel(30);
    p.MidTargetMode = 1;
    TCorrectionTables t;
    TCorrectionPoints pts{};
    EXPECT_TRUE(BuildCorrection(p, kDefaultCurve, &t, &pts));
    EXPECT_TRUE(SameBytes(pts.MidMeasured, FilledPixel(60), 3));
    EXPECT_TRUE(SameBytes(pts.MidTarget, FilledPixel(30), 3));
    EXPECT_TRUE(SameBytes(pts.WhiteMeasured, FilledPixel(255), 3));
    EXPECT_TRUE(SameBytes(pts.BlackMeasured, FilledPixel(0), 3)) << "black area picked with mode 9";
    for (int c = 0; c < 3; ++c) ExpectCurve(t, c, {0, 255}, {60, 30}, {255, 0}, "falling");
}

// Without a family the selector draws nothing; the channel then keeps the
// straight map from black to white.
TEST_F(CorrectionBuilding, NoCurveFamilyKeepsTheStraightMap) {
    TestImage img = Ramp(1, 120);
    const TReferenceArea area = Area(49, 0, 50, 1, 3);
    TAnalysisParams p = ParamsFor(img);
    p.Areas = &area;
    p.AreaCount = 1;
    // Level 50 is to become 90, which would bend the table if a curve were drawn; an identity
    // table therefore proves that the middle point had no effect.
    p.MidTarget = FilledPixel(90);
    p.MidTargetMode = 1;
    // Both ends are uncorrected, so the straight map runs from (0, 0) to (255, 255) and leaves
    // each level as it is.
    const TCurveSetting noFamily{0, 0.0f};
    TCorrectionTables t;
    TCorrectionPoints pts{};
    EXPECT_TRUE(BuildCorrection(p, noFamily, &t, &pts));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t.Table[c][i], i);
}

// The middle point's factor is a 32-bit float: 1/6 rounds up there, so 3 × F
// passes 0.5 and the goal is 1 in every channel.
TEST_F(CorrectionBuilding, MiddleFactorIsSingle) {
    TCorrectionTables t;
    TCorrectionPoints pts{};
    // Calls the table step directly, so the middle point needs no image. Target mode 2 scales 3,
    // 6, 6 by 1/6; with a double factor the first byte would round to 0.
    EXPECT_TRUE(BuildCurveTables(FilledPixel(0), FilledPixel(0), FilledPixel(255), FilledPixel(255),
                                 PixelBytes(3, 6, 6), FilledPixel(1), 2, 3, kDefaultCurve, t, pts));
    EXPECT_TRUE(SameBytes(pts.MidTarget, FilledPixel(1), 3));
    EXPECT_TRUE(SameBytes(pts.MidMeasured, PixelBytes(3, 6, 6), 3));
    EXPECT_EQ(pts.Kind, 7);
    // Channel 0 is the one whose goal depends on the precision of the factor; the others reach 1
    // either way.
    ExpectCurve(t, 0, {0, 0}, {3, 1}, {255, 255}, "blue");
}

TEST_F(CorrectionBuilding, FindAreaOfKind) {
    // The two areas of kind 0 differ in Left, which tells which of them was returned.
    const std::vector<TReferenceArea> areas = {Area(0, 0, 1, 1, 3), Area(1, 1, 2, 2, 0), Area(2, 2, 3, 3, 0)};
    TAnalysisParams p{};
    p.Areas = areas.data();
    p.AreaCount = 3;
    TReferenceArea a{};
    EXPECT_TRUE(FindAreaOfKind(p, 0, a));
    EXPECT_EQ(a.Left, 1) << "first in array order";
    EXPECT_FALSE(FindAreaOfKind(p, 2, a));
    // Leaves just the kind 3 area in reach.
    p.AreaCount = 1;
    EXPECT_FALSE(FindAreaOfKind(p, 0, a)) << "beyond AreaCount";
    // A negative count means no areas, even though the first entry does have kind 3.
    p.AreaCount = -3;
    EXPECT_FALSE(FindAreaOfKind(p, 3, a));
    // A null list has to be refused before the positive count is used to read it.
    p.Areas = nullptr;
    p.AreaCount = 3;
    EXPECT_FALSE(FindAreaOfKind(p, 3, a));
}

}  // namespace
}  // namespace tintora
