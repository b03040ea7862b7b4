/*
 * Checks that the layer correction changes just the pixels matching the sampled colours and copies
 * the rest, in a first run, in a repetition on another image and in a preview. The expected pixels
 * come from correction tables or from a whole-image colour correction with the same parameters.
 * Both drivers leave their results in process-wide repeat objects, so a reference run comes before
 * the layer run it is compared with. Snapshots of the layer object show whether a repetition
 * changed it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "process/ProcessUnit.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/LeakCheck.h"
#include "support/Regions.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::Show;
using test::StretchParams;
using test::TestImage;

const TPixelBytes kBrown = PixelBytes(40, 80, 120);
const TPixelBytes kBlue = PixelBytes(200, 100, 50);

// Columns 0..2 brown, 3..5 dark gray, 6..8 light gray, 9..11 blue: the
// grays give the correction a clear stretch, the brown is the layer.
TestImage LayerImage(int32_t bpp = 3, int32_t orientation = 0) {
    TestImage img(12, 4, bpp, orientation);
    const TPixelBytes columns[4] = {kBrown, FilledPixel(20), FilledPixel(220), kBlue};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) img.Set(x, y, columns[x / 3]);
    return img;
}

// What a layer-correction repeat object holds, for comparisons.
struct Stored {
    // The address of the range block is kept beside its bytes, so a block replaced by an equal
    // copy also counts as a change.
    int32_t available, count;
    const TColorRange *block;
    std::vector<uint8_t> ranges, tables;
    double gamma;
    bool operator==(const Stored &) const = default;
};

// Copies the ranges and tables as bytes, so the snapshot stays valid when the object's block is
// freed or rewritten. A null block gives no range bytes.
Stored Snapshot(const TRepeatLayerCorrection &r) {
    Stored s{r.Available, r.Ranges.RangeCount, r.Ranges.Ranges, {}, {}, r.Gamma};
    if (r.Ranges.Ranges != nullptr) {
        const auto *b = reinterpret_cast<const uint8_t *>(r.Ranges.Ranges);
        s.ranges.assign(b, b + sizeof(TColorRange) * r.Ranges.RangeCount);
    }
    const auto *t = reinterpret_cast<const uint8_t *>(&r.Tables);
    s.tables.assign(t, t + sizeof r.Tables);
    return s;
}

class LayerCorrection : public test::LeakCheckedTest {
protected:
    // The whole-image correction of the same parameters, from the
    // colour-correction driver: what the layer's pixels must become.
    std::vector<uint8_t> WholeImageResult(TestImage &img, const TCorrectionParams &layerParams) {
        // Running this overwrites the colour-correction repeat object, whose tables the tests read
        // afterwards. Only the destination and the area are replaced, in a copy of the parameters.
        // The status is checked with EXPECT because ASSERT needs a function returning void.
        std::vector<uint8_t> dest(img.Bytes.size());
        TCorrectionParams p = layerParams;
        p.DestBits = dest.data();
        p.Area = nullptr;
        EXPECT_EQ(DoColorCorrection(p, nullptr), Status::Ok);
        return dest;
    }

    void StoreBrown() {
        TestImage img = LayerImage();
        std::vector<uint8_t> dest(img.Bytes.size());
        const TSampleArea sample{0, 0, 1, 1, nullptr, img.Info(), 10};
        TCorrectionParams p = StretchParams(img.Info(), dest.data(), &sample, 1);
        p.Gamma = 1.5;
        ASSERT_EQ(DoLayerCorrection(p, nullptr), Status::Ok);
    }
};

TEST_F(LayerCorrection, CorrectsTheLayerOnly) {
    // Has to outlive the loop, since regionArea holds just its handle.
    const auto topRows = test::Region::Rect(0, 0, 12, 2);
    const TClipArea area{0, 0, 2, 4, nullptr};
    const TClipArea regionArea{0, 0, 12, 4, topRows.Handle()};
    const struct {
        const char *name;
        int32_t bpp, orientation;
        const TClipArea *area;
        bool (*inLayer)(int x, int y);
    } cases[] = {
        {"whole image", 3, 0, nullptr, [](int x, int) { return x < 3; }},
        {"32-bit, top-down", 4, 1, nullptr, [](int x, int) { return x < 3; }},
        {"area confines the search", 3, 0, &area, [](int x, int) { return x < 2; }},
        {"region confines the search", 4, 0, &regionArea, [](int x, int y) { return x < 3 && y < 2; }},
    };
    for (const auto &c : cases) {
        TestImage img = LayerImage(c.bpp, c.orientation);
        TestImage out = img;
        const TSampleArea sample{1, 1, 2, 2, nullptr, img.Info(), 10};
        TCorrectionParams p = StretchParams(img.Info(), out.Bytes.data(), &sample, 1);
        p.Area = c.area;
        TestImage whole = img;
        whole.Bytes = WholeImageResult(img, p);
        // The four tables of 256 bytes are copied before the layer run, so the last check can tell
        // whether that run touched kind 0.
        const std::vector<uint8_t> colourTables(
            reinterpret_cast<const uint8_t *>(&ColorCorrectionRepeat().Tables),
            reinterpret_cast<const uint8_t *>(&ColorCorrectionRepeat().Tables) + 1024);
        // With zeros in the destination, pixels outside the layer pass only if the driver copies
        // them from the source.
        std::fill(out.Bytes.begin(), out.Bytes.end(), 0);
        ASSERT_EQ(DoLayerCorrection(p, nullptr), Status::Ok) << c.name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(Show(out.Get(x, y), c.bpp),
                          Show(c.inLayer(x, y) ? whole.Get(x, y) : img.Get(x, y), c.bpp))
                    << c.name << " (" << x << ", " << y << ")";
        // Without a visible change the loop above would also pass for an image that was merely
        // copied.
        EXPECT_NE(Show(whole.Get(0, 0)), Show(kBrown)) << c.name << ": the correction shows";

        const TRepeatLayerCorrection &r = LayerCorrectionRepeat();
        EXPECT_EQ(r.Available, -1) << c.name;
        ASSERT_EQ(r.Ranges.RangeCount, 1) << c.name;
        const TColorRange &range = r.Ranges.Ranges[0];
        EXPECT_EQ(range.LowRG, 135) << c.name;
        EXPECT_EQ(range.HighMax, 133) << c.name;
        // The area limits where the layer is sought, not what the tables are measured on: the
        // reference run had no area, and the tables still agree.
        EXPECT_EQ(std::memcmp(&r.Tables, colourTables.data(), 1024), 0)
            << c.name << ": the tables of the image";
        EXPECT_EQ(std::memcmp(&ColorCorrectionRepeat().Tables, colourTables.data(), 1024), 0)
            << c.name << ": kind 0 is left alone";
    }
}

TEST_F(LayerCorrection, ColoursFoundNowhereCopyTheImage) {
    TestImage img = LayerImage();
    TestImage other(1, 1);
    // This colour is in none of the image's columns. That is not an error: the call gives Ok,
    // writes a plain copy and still stores its one range.
    other.Set(0, 0, PixelBytes(10, 200, 10));
    std::vector<uint8_t> dest(img.Bytes.size(), 0);
    const TSampleArea sample{0, 0, 1, 1, nullptr, other.Info(), 5};
    const TCorrectionParams p = StretchParams(img.Info(), dest.data(), &sample, 1);
    ASSERT_EQ(DoLayerCorrection(p, nullptr), Status::Ok);
    EXPECT_EQ(dest, img.Bytes);
    EXPECT_EQ(LayerCorrectionRepeat().Available, -1);
    EXPECT_EQ(LayerCorrectionRepeat().Ranges.RangeCount, 1);
}

TEST_F(LayerCorrection, RepetitionSearchesTheNewImage) {
    TestImage first = LayerImage();
    TestImage out = first;
    const TSampleArea sample{0, 0, 1, 1, nullptr, first.Info(), 10};
    ASSERT_EQ(DoLayerCorrection(StretchParams(first.Info(), out.Bytes.data(), &sample, 1), nullptr),
              Status::Ok);
    const TCorrectionTables tables = LayerCorrectionRepeat().Tables;
    const Stored before = Snapshot(LayerCorrectionRepeat());

    // The second image has brown in its bottom row only, and more of it.
    TestImage second(6, 3, 4, 1);
    // Size, pixel format and orientation differ from the first image too; what carries over is the
    // stored ranges and tables, not the positions.
    second.Fill(PixelBytes(90, 90, 90, 9));
    for (int x = 0; x < 6; ++x) second.Set(x, 2, PixelBytes(40, 80, 120, 7));
    const TClipArea right{3, 0, 6, 3, nullptr};
    for (const TClipArea *area : {static_cast<const TClipArea *>(nullptr), &right}) {
        TestImage dest(6, 3, 4, 1);
        const TRepeatParams rp{36, second.Info(), dest.Bytes.data(), area};
        ASSERT_EQ(RunRepeatedOperation(1, LayerCorrectionRepeat(), rp, nullptr), Status::Ok);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                TPixelBytes want = second.Get(x, y);
                // Brown in row 2 goes through all four tables, so its fourth byte 7 becomes
                // Table[3][7]. With the area, x 0 to 2 of that row stay a copy, like the gray
                // above.
                if (y == 2 && (area == nullptr || x >= 3))
                    for (int k = 0; k < 4; ++k) want.Bytes[k] = tables.Table[k][want.Bytes[k]];
                ASSERT_EQ(Show(dest.Get(x, y), 4), Show(want, 4))
                    << (area ? "area" : "whole") << " " << x << "," << y;
            }
    }
    EXPECT_TRUE(Snapshot(LayerCorrectionRepeat()) == before) << "a repetition only reads";

    test::ResetLibraryState();
    TestImage dest(6, 3, 4, 1);
    const TRepeatParams rp{36, second.Info(), dest.Bytes.data(), nullptr};
    EXPECT_EQ(DoRepeatedLayerCorrection(LayerCorrectionRepeat(), rp, nullptr), Status::NothingStored);
    // The block count to compare with is taken again, because the reset came in the middle of the
    // test.
    blocksBefore_ = platform::LiveBlocks();
}

TEST_F(LayerCorrection, PreviewSearchesThePreviewImage) {
    TestImage analysed = LayerImage();
    // No samples and no destination: WholeImageResult supplies its own buffer, and the run is
    // wanted for the tables it stores.
    TCorrectionParams whole = StretchParams(analysed.Info(), nullptr, nullptr, 0);
    WholeImageResult(analysed, whole);  // its tables are the preview's
    const TCorrectionTables tables = ColorCorrectionRepeat().Tables;

    TestImage shown(5, 2);
    shown.Fill(FilledPixel(128));
    shown.Set(4, 1, kBrown);
    TestImage dest(5, 2);
    const TSampleArea sample{0, 0, 1, 1, nullptr, analysed.Info(), 10};
    // An empty area: were it to confine the search, the brown pixel would stay as it is and the
    // check on (4, 1) would fail.
    const TClipArea nowhere{0, 0, 0, 0, nullptr};
    TPreviewParams p{};
    p.Size = 120;
    p.AnalysisImage = analysed.Info();
    p.Image = shown.Info();
    p.DestBits = dest.Bytes.data();
    // These settings have to ask for the same correction as StretchParams did above, or the tables
    // copied from kind 0 would not be the ones the preview uses.
    p.AutoDetect = 1;
    p.WhiteMode = p.BlackMode = 1;
    p.WhiteTarget = FilledPixel(255);
    p.WhiteTargetMode = p.BlackTargetMode = 1;
    p.Samples = &sample;
    p.SampleCount = 1;
    p.Area = &nowhere;
    p.Gamma = 1.0;
    ASSERT_EQ(PreviewLayerCorrection(p), Status::Ok);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Show(dest.Get(x, 0)), Show(FilledPixel(128))) << x;
    TPixelBytes want = kBrown;
    for (int k = 0; k < 3; ++k) want.Bytes[k] = tables.Table[k][want.Bytes[k]];
    EXPECT_EQ(Show(dest.Get(4, 1)), Show(want)) << "the Area field is not read";
    EXPECT_EQ(LayerCorrectionRepeat().Available, 0) << "a preview stores nothing";

    p.SampleCount = 0;
    EXPECT_EQ(PreviewLayerCorrection(p), Status::BadArgument);
    // Set back to 1, so that the pixel size is the only thing wrong in the second refused request.
    p.SampleCount = 1;
    p.AnalysisImage.BytesPerPixel = 5;
    EXPECT_EQ(PreviewLayerCorrection(p), Status::BadArgument);
}

}  // namespace
}  // namespace tintora
