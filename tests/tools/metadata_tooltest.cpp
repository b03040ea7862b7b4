// ICC profile, EXIF and XMP travel from input to output (PNG and JPEG, both
// ways), byte for byte; --strip drops them; the EXIF orientation is carried
// and the pixels stay as stored.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "ToolRunner.h"

namespace tool::test {
namespace {

void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A display RGB profile with a well-formed header and an empty tag table,
// padded to a size that needs more than one JPEG segment.
std::vector<uint8_t> Profile() {
    std::vector<uint8_t> p(70000);
    for (size_t i = 132; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    PutU32(p, 0, static_cast<uint32_t>(p.size()));
    PutU32(p, 8, 0x02100000);  // version 2.1
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    PutU32(p, 68, 0x0000F6D6);  // D50: X 0.9642, Y 1.0, Z 0.8249
    PutU32(p, 72, 0x00010000);
    PutU32(p, 76, 0x0000D32D);
    PutU32(p, 128, 0);  // no tags
    return p;
}

// A little-endian TIFF structure with one entry: Orientation (0x0112) = 6,
// "rotate 90 degrees clockwise to display".
std::vector<uint8_t> ExifRotated() {
    return {'I',  'I',  42, 0, 8, 0, 0, 0,              // header, first directory at 8
            1,    0,                                    // one entry
            0x12, 0x01, 3,  0, 1, 0, 0, 0, 6, 0, 0, 0,  // tag, SHORT, count 1, value 6
            0,    0,    0,  0};                         // no next directory
}

std::vector<uint8_t> Xmp() {
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/png\"/>"
        "</rdf:RDF></x:xmpmeta>";
    return std::vector<uint8_t>(packet.begin(), packet.end());
}

Rgba Gradient(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(60 + x * 3), static_cast<uint8_t>(50 + y * 4), 90};
}

void WriteWithMetadata(const std::string &path, FileFormat format, const Metadata &meta) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImage(MakeImage(40, 30, 3, Gradient), format, {95}, meta, bytes, nullptr));
    WriteBytes(path, bytes);
}

TEST(Metadata, TravelsBetweenPngAndJpegAndStripDropsIt) {
    Metadata meta;
    meta.Icc = Profile();
    meta.Exif = ExifRotated();
    meta.Xmp = Xmp();
    struct Case {
        const char *In;
        FileFormat InFormat;
        const char *Out;
    };
    const Case cases[] = {
        {"in.png", FileFormat::Png, "out.png"},
        {"in.png", FileFormat::Png, "out.jpg"},
        {"in.jpg", FileFormat::Jpeg, "out.jpg"},
        {"in.jpg", FileFormat::Jpeg, "out.png"},
    };
    for (const Case &c : cases) {
        const std::string dir = TestDir(), name = std::string(c.In) + " -> " + c.Out;
        WriteWithMetadata(dir + "/" + c.In, c.InFormat, meta);
        const LoadedImage written = ReadImageFile(dir + "/" + c.In);
        ASSERT_EQ(written.Meta.Icc, meta.Icc) << name;

        const RunResult r = RunTool({"correct", dir + "/" + c.In, dir + "/" + c.Out, "--force"});
        ASSERT_EQ(r.Exit, 0) << name << ": " << r.Err;
        const LoadedImage out = ReadImageFile(dir + "/" + c.Out);
        EXPECT_EQ(out.Meta.Icc, meta.Icc) << name;
        EXPECT_EQ(out.Meta.Exif, meta.Exif) << name;
        EXPECT_EQ(out.Meta.Xmp, meta.Xmp) << name;
        // Carried, not applied: the picture keeps its stored geometry.
        EXPECT_EQ(out.Pixels.Width, 40) << name;
        EXPECT_EQ(out.Pixels.Height, 30) << name;

        const RunResult s = RunTool({"correct", dir + "/" + c.In, dir + "/" + c.Out, "--force", "--strip"});
        ASSERT_EQ(s.Exit, 0) << name << ": " << s.Err;
        EXPECT_TRUE(ReadImageFile(dir + "/" + c.Out).Meta.Empty()) << name;
    }
}

TEST(Metadata, ApplyPresetCarriesItToo) {
    const std::string dir = TestDir();
    Metadata meta;
    meta.Exif = ExifRotated();
    WriteWithMetadata(dir + "/in.jpg", FileFormat::Jpeg, meta);
    ASSERT_EQ(RunTool({"correct", dir + "/in.jpg", dir + "/x.jpg", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    const RunResult r = RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.jpg", "--out-dir", dir + "/out"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(ReadImageFile(dir + "/out/in.jpg").Meta.Exif, meta.Exif);
}

// A profile the decoder cannot use, in a PNG or a JPEG: a warning, and the
// output carries no profile (the picture is not damaged).
TEST(Metadata, AnUnusableProfileWarnsAndIsLeftOut) {
    const auto deflated = [](const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> out(compressBound(static_cast<uLong>(bytes.size())));
        uLongf size = static_cast<uLongf>(out.size());
        EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
        out.resize(size);
        return out;
    };
    // The PNG's iCCP chunk replaced: keyword "x", method 0, the deflated bytes given.
    const auto withIccp = [](std::vector<uint8_t> &png, const std::vector<uint8_t> &deflatedProfile) {
        size_t at = 8;
        while (std::memcmp(&png[at + 4], "iCCP", 4) != 0)
            at += 12 + ((size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) | (size_t{png[at + 2]} << 8) |
                        png[at + 3]);
        const size_t length =
            (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) | (size_t{png[at + 2]} << 8) | png[at + 3];
        std::vector<uint8_t> data = {'x', 0, 0};
        data.insert(data.end(), deflatedProfile.begin(), deflatedProfile.end());
        const std::vector<uint8_t> chunk = PngChunk("iCCP", data);
        png.erase(png.begin() + static_cast<std::ptrdiff_t>(at),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    };
    // The JPEG's ICC segments (two for this profile) edited at their sequence
    // number (0) or their count (1).
    const auto iccSegments = [](std::vector<uint8_t> &jpeg, size_t field, uint8_t value) {
        static const char kTag[] = "ICC_PROFILE";  // with its terminator
        for (size_t at = 0; at + sizeof kTag + 2 < jpeg.size(); ++at)
            if (std::memcmp(&jpeg[at], kTag, sizeof kTag) == 0) jpeg[at + sizeof kTag + field] = value;
    };
    std::vector<uint8_t> badSignature = Profile();
    std::memcpy(&badSignature[36], "xxxx", 4);
    struct Case {
        const char *Name;
        FileFormat Format;
        std::function<void(std::vector<uint8_t> &)> Harm;
    };
    const Case cases[] = {
        {"PNG profile with a bad signature", FileFormat::Png,
         [&](std::vector<uint8_t> &b) { withIccp(b, deflated(badSignature)); }},
        {"PNG profile cut short", FileFormat::Png,
         [&](std::vector<uint8_t> &b) {
             std::vector<uint8_t> cut = deflated(Profile());
             cut.resize(cut.size() - 40);
             withIccp(b, cut);
         }},
        {"JPEG profile segments numbered 0", FileFormat::Jpeg,
         [&](std::vector<uint8_t> &b) { iccSegments(b, 0, 0); }},
        {"JPEG profile segment missing", FileFormat::Jpeg,
         [&](std::vector<uint8_t> &b) { iccSegments(b, 1, 3); }},
    };
    Metadata meta;
    meta.Icc = Profile();
    meta.Exif = ExifRotated();
    for (const Case &c : cases) {
        const std::string dir = TestDir();
        const std::string in = dir + (c.Format == FileFormat::Png ? "/in.png" : "/in.jpg");
        WriteWithMetadata(in, c.Format, meta);
        std::vector<uint8_t> bytes = ReadBytes(in);
        c.Harm(bytes);
        WriteBytes(in, bytes);
        const RunResult r = RunTool({"correct", in, dir + "/out.png", "--force"});
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find("warning: '" + in + "'"), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Err.find("damaged"), std::string::npos) << c.Name << ": " << r.Err;
        const LoadedImage out = ReadImageFile(dir + "/out.png", {false, nullptr, true});
        EXPECT_TRUE(out.Meta.Icc.empty()) << c.Name;
        EXPECT_EQ(out.Meta.Exif, meta.Exif) << c.Name;
    }
}

}  // namespace
}  // namespace tool::test
