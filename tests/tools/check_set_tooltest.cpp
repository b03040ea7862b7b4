// The default correction on photographs: the bundled samples, casts of them
// and copies with isolated specks, corrected by the tool as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace tool::test {
namespace {

std::string SamplePath(const std::string &name) {
    return std::string(TINTORA_SAMPLES_DIR) + "/" + name;
}

// A linear colour cast with lower contrast: channel c becomes
// Offset[c] + Scale[c] * level (red, green, blue).
struct Cast {
    const char *Name;
    double Offset[3];
    double Scale[3];
};

const Cast kCasts[] = {
    {"warm, flat", {40, 20, 10}, {0.75, 0.70, 0.55}},
    {"cool, flat", {10, 25, 45}, {0.60, 0.70, 0.75}},
    {"green, dark", {5, 15, 5}, {0.65, 0.80, 0.60}},
    {"magenta, bright", {50, 30, 55}, {0.75, 0.65, 0.75}},
};

Image WithCast(const Image &image, const Cast &cast) {
    Image out = image;
    for (int32_t y = 0; y < out.Height; ++y) {
        uint8_t *row = out.Row(y);
        for (int32_t x = 0; x < out.Width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Bytes are blue, green, red.
                uint8_t &b = row[x * out.Channels + (2 - c)];
                b = static_cast<uint8_t>(
                    std::lround(std::clamp(cast.Offset[c] + cast.Scale[c] * b, 0.0, 255.0)));
            }
    }
    return out;
}

// The picture enlarged by a whole factor (each pixel repeated), so that the
// tool measures a reduced copy of it.
Image Enlarged(const Image &image, int32_t factor) {
    Image out;
    out.Allocate(image.Width * factor, image.Height * factor, image.Channels);
    for (int32_t y = 0; y < out.Height; ++y)
        for (int32_t x = 0; x < out.Width; ++x)
            std::copy_n(image.Row(y / factor) + (x / factor) * image.Channels, image.Channels,
                        out.Row(y) + x * image.Channels);
    return out;
}

// Isolated bright, strongly coloured pixels (specular glints, hot pixels)
// spread over the picture.
Image WithSpecks(const Image &image, int count) {
    Image out = image;
    for (int i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>((i * 7919L + 13) % out.Width);
        const int32_t y = static_cast<int32_t>((i * 104729L + 7) % out.Height);
        uint8_t *p = out.Row(y) + x * out.Channels;
        p[0] = 250;  // blue
        p[1] = 140;  // green
        p[2] = 245;  // red
    }
    return out;
}

double MeanDifference(const Image &a, const Image &b) {
    double sum = 0;
    for (int32_t y = 0; y < a.Height; ++y)
        for (int32_t x = 0; x < a.Width * a.Channels; ++x) sum += std::abs(a.Row(y)[x] - b.Row(y)[x]);
    return sum / (static_cast<double>(a.Width) * a.Height * a.Channels);
}

// How far the mean colour leans away from neutral: the larger of
// |ln(red / green)| and |ln(blue / green)| of the channel means, in percent.
double CastOf(const Image &image) {
    double sum[3] = {0, 0, 0};
    for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += image.Row(y)[x * image.Channels + c] + 0.5;
    return 100.0 * std::max(std::abs(std::log(sum[2] / sum[1])), std::abs(std::log(sum[0] / sum[1])));
}

// The share of pixels, in percent, with a channel at 255.
double ClippedShare(const Image &image) {
    long clipped = 0;
    for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x) {
            const uint8_t *p = image.Row(y) + x * image.Channels;
            if (std::max({p[0], p[1], p[2]}) == 255) ++clipped;
        }
    return 100.0 * static_cast<double>(clipped) / (static_cast<double>(image.Width) * image.Height);
}

Image Corrected(const Image &image, const std::string &name) {
    const std::string in = TestDir() + "/" + name + "-in.png", out = TestDir() + "/" + name + "-out.png";
    WriteImage(in, image, FileFormat::Png);
    const RunResult r = RunTool({"correct", in, out, "--quiet", "--force"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return ReadImage(out);
}

struct Photo {
    const char *Name;
    Image Pixels;
};

std::vector<Photo> Photos() {
    const Image coffee = ReadImage(SamplePath("coffee.png"));
    const Image chelsea = ReadImage(SamplePath("chelsea.png"));
    return {{"coffee", coffee},
            {"chelsea", chelsea},
            {"coffee x4", Enlarged(coffee, 4)},
            {"chelsea x4", Enlarged(chelsea, 4)}};
}

// (a) A cast, flattened copy of a full-range photograph (the sample as the
// tool corrects it) comes back close to it, and (b) correcting the sample and
// a cast copy of it gives nearly the same picture.
TEST(CheckSet, CastCopiesComeBackCloseToTheOriginalAndToItsCorrection) {
    for (const Photo &photo : Photos()) {
        const Image corrected = Corrected(photo.Pixels, "photo");
        for (const Cast &cast : kCasts) {
            const double backToOriginal =
                MeanDifference(Corrected(WithCast(corrected, cast), "a"), corrected);
            const double castAgainstPlain =
                MeanDifference(Corrected(WithCast(photo.Pixels, cast), "b"), corrected);
            std::printf("check set: %-10s %-15s (a) %4.2f levels  (b) %4.2f levels\n", photo.Name, cast.Name,
                        backToOriginal, castAgainstPlain);
            EXPECT_LT(backToOriginal, 2.5) << photo.Name << ", " << cast.Name;
            EXPECT_LT(castAgainstPlain, 2.5) << photo.Name << ", " << cast.Name;
        }
    }
}

// (c) A picture gains no cast and no clipping, also with isolated specks in it.
TEST(CheckSet, PicturesGainNoCastAndSpecksDecideNothing) {
    for (const Photo &photo : Photos()) {
        const Image corrected = Corrected(photo.Pixels, "photo");
        const Image specked = Corrected(WithSpecks(photo.Pixels, 40), "specked");
        const double castBefore = CastOf(photo.Pixels), castAfter = CastOf(corrected);
        const double clipped = ClippedShare(corrected) - ClippedShare(photo.Pixels);
        const double speckShift = MeanDifference(specked, corrected);
        std::printf(
            "check set: %-10s (c) cast %5.1f %% -> %5.1f %%, clipped pixels %+5.2f %%, 40 specks move "
            "it %4.2f levels\n",
            photo.Name, castBefore, castAfter, clipped, speckShift);
        EXPECT_LT(castAfter, castBefore + 3.0) << photo.Name;
        EXPECT_LT(clipped, 2.0) << photo.Name;
        EXPECT_LT(speckShift, 1.0) << photo.Name;
    }
}

}  // namespace
}  // namespace tool::test
