// WebP files: lossless round trips are exact (colours under transparent
// pixels too), lossy ones close and smaller at lower --quality, metadata
// travels, damaged files are refused.
#include <gtest/gtest.h>

#include "CodecChecks.h"

namespace tool::test {
namespace {

TEST(WebpFile, LosslessRoundTripsAreExactAndLossyOnesClose) {
    for (const int32_t channels : {3, 4}) {
        // The odd sizes and busy content give prediction little to hide behind, and with {92,
        // true} the result must match exactly whatever the number of channels.
        const Image image = MakeImage(57, 33, channels, BusyPixel);
        EXPECT_EQ(MaxDifference(RoundTrip(image, FileFormat::Webp, {92, true}).Pixels, image), 0) << channels;
    }
    // Lossy WebP stores colour at half resolution, so closeness is tested on a smooth picture. The
    // products peak at 189 and 188 and fit in a byte.
    const Image smooth = MakeImage(64, 48, 3, [](int32_t x, int32_t y) {
        return Rgba{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 4), 100};
    });
    EXPECT_LE(MaxDifference(RoundTrip(smooth, FileFormat::Webp, {95, false}).Pixels, smooth), 12);
    EXPECT_LT(Encoded(FileFormat::Webp, {30, false}).size(), Encoded(FileFormat::Webp, {95, false}).size());
}

TEST(WebpFile, ToolWritesTheFormatOfTheExtensionWithItsOptions) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(64, 48, 3, BusyPixel), FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/l.webp", "--lossless"}).Exit, 0);
    // The same correction written as PNG is the reference, so any difference in the WebP file
    // comes from its encoding.
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/l.png"}).Exit, 0);
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/l.webp"), ReadImage(dir + "/l.png")), 0);
    // The upper-case extension must be recognised as well.
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/q.WEBP", "--quality", "20"}).Exit, 0);
    EXPECT_LT(ReadBytes(dir + "/q.WEBP").size(), ReadBytes(dir + "/l.webp").size());
    const RunResult jpeg = RunTool({"correct", dir + "/in.png", dir + "/x.jpg", "--lossless"});
    // An option that the output format cannot honour is refused with exit code 2 and not silently
    // ignored.
    EXPECT_EQ(jpeg.Exit, 2) << jpeg.Err;
    EXPECT_NE(jpeg.Err.find("JPEG has no lossless mode"), std::string::npos) << jpeg.Err;
}

TEST(WebpFile, CorrectsAndCarriesMetadata) {
    ExpectMetadataTravels(FileFormat::Webp, ".webp");
}

TEST(WebpFile, DamagedFilesAreRefused) {
    ExpectDamageHandled(
        FileFormat::Webp, {80, false}, ".webp",
        {
            {"cut short", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }, "cut short"},
            {"cut before the picture", [](std::vector<uint8_t> &b) { b.resize(20); }, "WebP", false},
        });
    ExpectDamageHandled(FileFormat::Webp, {92, true}, ".webp",
                        {
                            {"corrupt lossless data",
                             [](std::vector<uint8_t> &b) {
                                 // The first 64 bytes stay as they are, so the container is still
                                 // recognised and the damage is met in the compressed data.
                                 for (size_t k = 64; k < b.size() / 2; k += 3) b[k] ^= 0xA5;
                             },
                             "corrupt compressed data"},
                        });
}

}  // namespace
}  // namespace tool::test
