// A processing that leaves the library as a block, a file or a preset and
// comes back repeats exactly as the processing the operation stored, for
// every repeatable kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "repeat/TestFiles.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

// Bluish pixels on the left, greenish on the right and a gray ramp in the
// middle rows, each with a little variation, so that tables stretch the
// levels and the blue samples pick a layer out of the second image.
void Paint(test::TestImage &image, int seed) {
    for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x) {
            const auto v = static_cast<uint8_t>((x * 3 + y * 5 + seed) % 9);
            TPixelBytes p;
            if (y >= image.Height / 3 && y < 2 * image.Height / 3) {
                const auto g = static_cast<uint8_t>(30 + (x * 180) / image.Width + v);
                p = TPixelBytes{{g, g, g, 0}};
            } else if (x < image.Width / 2) {
                p = TPixelBytes{{static_cast<uint8_t>(190 + v), static_cast<uint8_t>(70 + v),
                                 static_cast<uint8_t>(40 + v), 0}};
            } else {
                p = TPixelBytes{{static_cast<uint8_t>(35 + v), static_cast<uint8_t>(160 + v),
                                 static_cast<uint8_t>(50 + v), 0}};
            }
            image.Set(x, y, p);
        }
}

// Runs the operation of the kind on a first image, with its samples in the
// bluish corner.
int32_t RunOperation(uint32_t kind) {
    test::TestImage image(16, 12, 3, 0);
    Paint(image, 0);
    std::vector<uint8_t> dest(image.Bytes.size());
    const TSampleArea sample{1, 1, 5, 3, nullptr, image.Info(), 10};
    if (kind <= 1) {
        TCorrectionParams p = test::StretchParams(image.Info(), dest.data(), &sample, 1);
        p.Gamma = 1.3;
        return TTRDoImageOperation(kind, &p, nullptr);
    }
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = image.Info();
    p.DestBits = dest.data();
    p.Samples = &sample;
    p.SampleCount = 1;
    if (kind == ioLayerJpegFilter)
        p.Value.Passes = 2;
    else
        p.Value.Color = TPixelBytes{{10, 200, 230, 0}};
    return TTRDoImageOperation(kind, &p, nullptr);
}

// The second image, 7 pixels wide so that its rows carry padding, in the
// layout of a packed 24-bit bitmap. Two single pixels of a sample colour sit
// among the greenish ones: specks the JPEG filter's thinning keeps, where the
// three-pixel runs of the bluish part are thinned away.
test::TestImage SecondImage() {
    test::TestImage image(7, 9, 3, 0);
    Paint(image, 4);
    image.Set(5, 0, TPixelBytes{{194, 74, 44, 0}});
    image.Set(4, 8, TPixelBytes{{194, 74, 44, 0}});
    return image;
}

// Repeats the stored processing of the kind in place on the second image.
Bytes Repeated(uint32_t kind) {
    test::TestImage image = SecondImage();
    TRepeatParams p{};
    p.Size = 36;
    p.Image = image.Info();
    p.DestBits = image.Bytes.data();
    EXPECT_EQ(TTRDoRepeatedImageOperation(kind, &p, nullptr), TTR_OK);
    return image.Bytes;
}

class RoundTrip : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { test::ResetLibraryState(); }
    void TearDown() override { test::ResetLibraryState(); }
    test::TempDir dir_;
};

TEST_P(RoundTrip, RepeatsAlikeFromBlockFileAndPreset) {
    const uint32_t kind = GetParam();
    ASSERT_EQ(RunOperation(kind), TTR_OK);
    const Bytes expected = Repeated(kind);
    EXPECT_NE(expected, SecondImage().Bytes) << "the processing changes the second image";

    // Kind, head and 12 bytes per range: one range per sample area, and for
    // the JPEG filter one per pixel of the 4 x 2 sample.
    const int32_t blockBytes[6] = {1062, 1066 + 12, 12 + 12, 12 + 12, 12 + 12, 12 + 8 * 12};
    const int32_t n = TTRGetLastProcessing(kind, nullptr, 0);
    EXPECT_EQ(n, blockBytes[kind]);
    Bytes block(static_cast<size_t>(n));
    ASSERT_EQ(TTRGetLastProcessing(kind, block.data(), n), n);
    const std::string file = dir_.File("kind" + std::to_string(kind) + ".hvp");
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);

    test::ResetLibraryState();
    uint32_t read = 99;
    EXPECT_GT(TTRSetLastProcessing(&read, block.data(), n), 0);
    EXPECT_EQ(read, kind);
    EXPECT_EQ(Repeated(kind), expected) << "through a block";
    Bytes again(static_cast<size_t>(n));
    EXPECT_EQ(TTRGetLastProcessing(kind, again.data(), n), n);
    EXPECT_EQ(again, block) << "a restored block is handed out unchanged";

    test::ResetLibraryState();
    read = 99;
    ASSERT_EQ(TTRLoadLastProcessing(file.c_str(), &read), TTR_OK);
    EXPECT_EQ(read, kind);
    EXPECT_EQ(Repeated(kind), expected) << "through a file";

    test::ResetLibraryState();
    ASSERT_EQ(TTRSetPresetFile(file.c_str()), TTR_OK);
    const test::TestImage second = SecondImage();
    Bytes bitmap = test::MakeBitmap(second.Width, second.Height);
    ASSERT_EQ(bitmap.size(), 40 + second.Bytes.size());
    std::memcpy(bitmap.data() + 40, second.Bytes.data(), second.Bytes.size());
    ASSERT_EQ(test::ApplyPresetTo(bitmap), TTR_OK);
    EXPECT_EQ(Bytes(bitmap.begin() + 40, bitmap.end()), expected) << "through a preset";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RoundTrip, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u),
                         [](const ::testing::TestParamInfo<uint32_t> &param) {
                             return "Kind" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace tintora
