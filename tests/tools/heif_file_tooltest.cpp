// AVIF and HEIC files: lossless round trips are exact (4:4:4, identity
// matrix), lossy ones close, metadata travels, damaged files are refused
// (libheif gives no partial picture, so --accept-damaged cannot help).
#include <gtest/gtest.h>

#include "CodecChecks.h"

namespace tool::test {
namespace {

struct Container {
    FileFormat Format;
    const char *Ext;
};
constexpr Container kContainers[] = {{FileFormat::Avif, ".avif"}, {FileFormat::Heic, ".heic"}};

TEST(HeifFile, LosslessRoundTripsAreExactAndLossyOnesClose) {
    const Image smooth = MakeImage(64, 48, 3, [](int32_t x, int32_t y) {
        return Rgba{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 4), 100};
    });
    for (const Container &c : kContainers) {
        for (const int32_t channels : {3, 4}) {
            const Image image = MakeImage(57, 33, channels, BusyPixel);
            // With an ICC profile the file has two colour boxes; the matrix must still be found.
            Metadata meta;
            meta.Icc = SampleMetadata().Icc;
            const LoadedImage back = RoundTrip(image, c.Format, {92, true}, meta);
            EXPECT_EQ(MaxDifference(back.Pixels, image), 0) << c.Ext << " " << channels;
            EXPECT_EQ(back.Meta.Icc, meta.Icc) << c.Ext;
        }
        EXPECT_LE(MaxDifference(RoundTrip(smooth, c.Format, {95, false}).Pixels, smooth), 12) << c.Ext;
    }
}

TEST(HeifFile, CorrectsAndCarriesMetadata) {
    for (const Container &c : kContainers) ExpectMetadataTravels(c.Format, c.Ext);
}

TEST(HeifFile, DamagedFilesAreRefused) {
    for (const Container &c : kContainers)
        ExpectDamageHandled(
            c.Format, {80, false}, c.Ext,
            {
                {"cut short", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }, "HEIF", false},
            });
}

}  // namespace
}  // namespace tool::test
