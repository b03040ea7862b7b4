/*
 * Builds repeatable pictures and metadata, encodes them in memory and checks what comes back.
 * RoundTrip reads the bytes with the reader directly, while the damage and metadata checks write
 * them to files and run the tool on these as a child process. Files go into the running test's
 * directory, so the helpers that write need a current test. Failures are recorded as gtest
 * expectations.
 */
#include "CodecChecks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tool::test {

namespace {

// Overwrites four bytes in place, highest byte first: 0x02100000 is stored as 02 10 00 00. The
// vector must already reach at + 4.
void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Stays within a byte for the 40x30 picture used below: red ends at 60 + 39 * 3 = 177, green at 50
// + 29 * 4 = 166. A much larger picture would wrap.
Rgba Gradient(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(60 + x * 3), static_cast<uint8_t>(50 + y * 4), 90};
}

}  // namespace

Rgba BusyPixel(int32_t x, int32_t y) {
    // Unsigned arithmetic wraps by definition, so the same position gives the same pixel on every
    // run.
    const uint32_t h =
        (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) * 2654435761u;
    // Zero wherever x * 5 + y * 3 divides by 7, for example at (1, 3), where the sum is 14.
    const auto alpha = static_cast<uint8_t>((x * 5 + y * 3) % 7 == 0 ? 0 : (h >> 24));
    return Rgba{static_cast<uint8_t>(x + (h & 31)), static_cast<uint8_t>(y + ((h >> 8) & 31)),
                static_cast<uint8_t>((x + y) / 2 + ((h >> 16) & 31)), alpha};
}

// The file name has no extension, so it cannot tell the reader the format. A later call in the
// same test overwrites the file.
LoadedImage RoundTrip(const Image &image, FileFormat format, const EncodeOptions &options,
                      const Metadata &meta) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeImage(image, format, options, meta, bytes, nullptr));
    const std::string path = TestDir() + "/round-trip";
    WriteBytes(path, bytes);
    LoadedImage back = ReadImageFile(path);
    EXPECT_EQ(back.Format, format);
    return back;
}

Metadata SampleMetadata() {
    Metadata meta;
    std::vector<uint8_t> &p = meta.Icc;
    // A JPEG segment has a 16-bit length, so 70000 bytes cannot fit into one.
    p.resize(70000);
    // Filling starts after the 128-byte ICC header and the 4-byte tag count, which are set
    // separately below.
    for (size_t i = 132; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    // The header's first field must equal the real profile size, so it follows p.size().
    PutU32(p, 0, static_cast<uint32_t>(p.size()));
    PutU32(p, 8, 0x02100000);  // version 2.1
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    PutU32(p, 68, 0x0000F6D6);  // D50
    PutU32(p, 72, 0x00010000);
    PutU32(p, 76, 0x0000D32D);
    PutU32(p, 128, 0);  // no tags
    // Orientation (0x0112) = 6: "rotate 90 degrees clockwise to display".
    meta.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/png\"/>"
        "</rdf:RDF></x:xmpmeta>";
    meta.Xmp.assign(packet.begin(), packet.end());
    return meta;
}

std::vector<uint8_t> Encoded(FileFormat format, const EncodeOptions &options, int32_t channels) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeImage(MakeImage(200, 150, channels, BusyPixel), format, options, {}, bytes, nullptr));
    return bytes;
}

void ExpectDamageHandled(FileFormat format, const EncodeOptions &options, const std::string &ext,
                         const std::vector<Damage> &damages) {
    // Several calls in one test get names of their own.
    static int serial = 0;
    // The refusing run comes first because it must leave no output; the accepting run may create
    // that same file.
    for (const Damage &c : damages) {
        const std::string dir = TestDir(),
                          stem = dir + "/" + std::to_string(++serial) + "-" + FormatName(format);
        std::vector<uint8_t> bytes = Encoded(format, options);
        c.Harm(bytes);
        const std::string in = stem + "-damaged" + ext, out = stem + "-out.png";
        WriteBytes(in, bytes);

        const RunResult refused = RunTool({"correct", in, out});
        EXPECT_EQ(refused.Exit, 3) << c.Name << ": " << refused.Err;
        EXPECT_NE(refused.Err.find(in), std::string::npos) << c.Name << ": " << refused.Err;
        EXPECT_NE(refused.Err.find(c.Problem), std::string::npos) << c.Name << ": " << refused.Err;
        EXPECT_FALSE(Exists(out)) << c.Name;

        const RunResult accepted = RunTool({"correct", in, out, "--accept-damaged"});
        // The problem must be named in both outcomes, whether a picture is written or not.
        EXPECT_NE(accepted.Err.find(c.Problem), std::string::npos) << c.Name << ": " << accepted.Err;
        if (c.Recoverable) {
            EXPECT_EQ(accepted.Exit, 0) << c.Name << ": " << accepted.Err;
            EXPECT_NE(accepted.Err.find("warning"), std::string::npos) << c.Name << ": " << accepted.Err;
            EXPECT_TRUE(Exists(out)) << c.Name;
        } else {
            EXPECT_EQ(accepted.Exit, 3) << c.Name << ": " << accepted.Err;
            EXPECT_FALSE(Exists(out)) << c.Name;
        }
    }
}

// Returns void because the ASSERT macros leave the function on failure, so a failed encode or run
// is not followed by reading a file that may not be there.
void ExpectMetadataTravels(FileFormat format, const std::string &ext) {
    const Metadata meta = SampleMetadata();
    const std::string dir = TestDir();
    for (const FileFormat in : {format, FileFormat::Png}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImage(MakeImage(40, 30, 3, Gradient), in, {}, meta, bytes, nullptr));
        const std::string inName = dir + "/in" + (in == format ? ext : std::string(".png"));
        WriteBytes(inName, bytes);
        for (const std::string &outExt : {ext, std::string(".png")}) {
            if (in == FileFormat::Png && outExt == ".png") continue;
            const std::string outName = dir + "/out" + outExt, name = inName + " -> " + outName;
            // The output name is used again by the --strip run below, hence --force.
            const RunResult r = RunTool({"correct", inName, outName, "--force"});
            ASSERT_EQ(r.Exit, 0) << name << ": " << r.Err;
            const LoadedImage out = ReadImageFile(outName);
            EXPECT_EQ(out.Meta.Icc, meta.Icc) << name;
            EXPECT_EQ(out.Meta.Exif, meta.Exif) << name;
            EXPECT_EQ(out.Meta.Xmp, meta.Xmp) << name;
            // The EXIF orientation is 6, yet the width must stay 40: pixels turned by 90 degrees
            // would give 30.
            EXPECT_EQ(out.Pixels.Width, 40) << name;

            const RunResult s = RunTool({"correct", inName, outName, "--force", "--strip"});
            ASSERT_EQ(s.Exit, 0) << name << ": " << s.Err;
            EXPECT_TRUE(ReadImageFile(outName).Meta.Empty()) << name;
        }
    }
}

}  // namespace tool::test
