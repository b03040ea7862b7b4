// AVIF and HEIC files: lossless round trips are exact (4:4:4, identity
// matrix), lossy ones close, metadata travels, damaged files are refused
// (libheif gives no partial picture, so --accept-damaged cannot help).
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <set>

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

// A 10-bit HEIC of a gradient with 1024 levels in red, written through
// libheif directly (the tool writes 8 bits), at the highest quality (libheif
// 1.15 sets up Debian's AV1 encoder wrongly at 10 bits, so HEVC).
std::vector<uint8_t> TenBitGradient(int32_t width, int32_t height) {
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 100);
    heif_image *image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 10);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t rgb[3] = {static_cast<uint16_t>((y * width + x) % 1024),
                                     static_cast<uint16_t>(200 + y), static_cast<uint16_t>(900 - x % 512)};
            for (int k = 0; k < 3; ++k) {
                plane[y * stride + x * 6 + 2 * k] = static_cast<uint8_t>(rgb[k]);
                plane[y * stride + x * 6 + 2 * k + 1] = static_cast<uint8_t>(rgb[k] >> 8);
            }
        }
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    std::vector<uint8_t> file;
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *out) {
                           auto *bytes = static_cast<std::vector<uint8_t> *>(out);
                           bytes->insert(bytes->end(), static_cast<const uint8_t *>(data),
                                         static_cast<const uint8_t *>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    heif_context_write(context, &writer, &file);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

TEST(HeifFile, DeeperPicturesKeepTheirLevels) {
    const std::string dir = TestDir();
    WriteBytes(dir + "/ten.heic", TenBitGradient(64, 32));
    ReadOptions wide;
    wide.KeepWide = true;
    const LoadedImage loaded = ReadImageFile(dir + "/ten.heic", wide);
    ASSERT_FALSE(loaded.Wide.Empty());
    // More levels than 8 bits hold survive the lossy coding and the reading.
    const auto reds = [](const WideImage &samples) {
        std::set<uint16_t> levels;
        for (int32_t y = 0; y < samples.Height; ++y)
            for (int32_t x = 0; x < samples.Width; ++x) levels.insert(samples.Row(y)[x * 3 + 2]);
        return levels.size();
    };
    EXPECT_GT(reds(loaded.Wide), 400u);
    EXPECT_FALSE(loaded.ReducedFrom16);
    EXPECT_TRUE(ReadImageFile(dir + "/ten.heic").ReducedFrom16);

    const RunResult r = RunTool({"correct", dir + "/ten.heic", dir + "/out.png"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const LoadedImage out = ReadImageFile(dir + "/out.png", wide);
    ASSERT_FALSE(out.Wide.Empty()) << "written at 8 bits";
    EXPECT_GT(reds(out.Wide), 400u);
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
