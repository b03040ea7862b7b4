// Damaged PNG and JPEG inputs: refused with exit 3 and a message naming the
// file and the damage, nothing written; taken knowingly with --accept-damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// Busy enough that the compressed data spans many kilobytes.
Rgba Busy(int32_t x, int32_t y) {
    // The casts to uint32_t come before the multiplications because the products exceed 32 bits,
    // and unsigned wraparound is well defined where signed overflow is not. The same coordinates
    // therefore give the same noise on every run.
    const uint32_t h =
        (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) * 2654435761u;
    // Each channel is a slope plus five hash bits, 0 to 31. At the 200 x 150 size used for Encoded
    // the red maximum is 199 + 31 = 230, so no channel wraps past 255.
    return Rgba{static_cast<uint8_t>(x + (h & 31)), static_cast<uint8_t>(y + ((h >> 8) & 31)),
                static_cast<uint8_t>((x + y) / 2 + ((h >> 16) & 31))};
}

std::vector<uint8_t> Encoded(FileFormat format) {
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a vector.
    EXPECT_TRUE(EncodeImage(MakeImage(200, 150, 3, Busy), format, {90}, {}, bytes, nullptr));
    return bytes;
}

// The offset of the first chunk of a type in a PNG file.
size_t ChunkAt(const std::vector<uint8_t> &png, const char *type) {
    // The walk starts after the 8-byte PNG signature. The bound keeps both the 4 length bytes and
    // the 4 type bytes inside the vector.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length =
            (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) | (size_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        // The length field counts the data alone, so 12 covers length, type and CRC. The 13-byte
        // IHDR at 8 leads to the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    // No chunk can start at 0, since the signature is there, so 0 stands for not found.
    return 0;
}

size_t ChunkLength(const std::vector<uint8_t> &png, size_t at) {
    return (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) | (size_t{png[at + 2]} << 8) | png[at + 3];
}

// The offset just after a JPEG's start-of-scan segment: the entropy-coded data.
size_t ScanDataAt(const std::vector<uint8_t> &jpeg) {
    // Skips the two-byte start-of-image marker, which has no length field.
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDA) return at + 2 + length;
        // A JPEG segment length counts its own two bytes but not the marker, hence the extra 2.
        at += 2 + length;
    }
    return 0;
}

struct Damage {
    const char *Name;
    FileFormat Format;
    const char *InName;
    std::function<void(std::vector<uint8_t> &)> Harm;
    const char *Problem;  // part of the message
};

TEST(DamagedInput, IsRefusedWithExit3AndNothingWrittenUnlessAccepted) {
    const Damage cases[] = {
        {"JPEG cut short", FileFormat::Jpeg, "cut.jpg",
         [](std::vector<uint8_t> &b) { b.resize(b.size() / 3); }, "Premature end of JPEG file"},
        {"JPEG with corrupt entropy-coded data", FileFormat::Jpeg, "huffman.jpg",
         [](std::vector<uint8_t> &b) {
             const size_t scan = ScanDataAt(b);
             // Begins 200 bytes into the scan and flips bits in every seventh byte, at most 58 of
             // them. The k + 2 bound spares the last two bytes, the end-of-image marker, so the
             // damage is corruption and not a missing end.
             for (size_t k = scan + 200; k < scan + 600 && k + 2 < b.size(); k += 7) b[k] ^= 0xA5;
         },
         "Corrupt JPEG data"},
        {"PNG cut short", FileFormat::Png, "cut.png", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); },
         "cut short"},
        {"PNG with a bad checksum", FileFormat::Png, "crc.png",
         [](std::vector<uint8_t> &b) {
             const size_t idat = ChunkAt(b, "IDAT");
             // A chunk's data starts 8 bytes after its offset and the CRC follows the data. XOR
             // with 0xFF changes the byte whatever its value, while the compressed data stays
             // intact.
             b[idat + 8 + ChunkLength(b, idat)] ^= 0xFF;  // first byte of the chunk's CRC
         },
         "CRC error"},
        {"PNG with corrupt compressed data", FileFormat::Png, "inflate.png",
         [](std::vector<uint8_t> &b) {
             // The zlib header of the image data: it is read before the chunk's CRC.
             b[ChunkAt(b, "IDAT") + 8] = 0x00;
         },
         "IDAT"},
    };
    for (const Damage &c : cases) {
        const std::string dir = TestDir();
        std::vector<uint8_t> bytes = Encoded(c.Format);
        c.Harm(bytes);
        const std::string in = dir + "/" + c.InName, out = dir + "/" + c.InName + ".out.png";
        WriteBytes(in, bytes);

        // The refused run has to come first: both runs share one output path, so the check that
        // nothing was written means something only before the accepted run creates the file.
        const RunResult refused = RunTool({"correct", in, out});
        EXPECT_EQ(refused.Exit, 3) << c.Name << ": " << refused.Err;
        EXPECT_NE(refused.Err.find(in), std::string::npos) << c.Name << ": " << refused.Err;
        EXPECT_NE(refused.Err.find(c.Problem), std::string::npos) << c.Name << ": " << refused.Err;
        EXPECT_FALSE(Exists(out)) << c.Name;

        const RunResult accepted = RunTool({"correct", in, out, "--accept-damaged"});
        EXPECT_EQ(accepted.Exit, 0) << c.Name << ": " << accepted.Err;
        EXPECT_NE(accepted.Err.find("warning"), std::string::npos) << c.Name << ": " << accepted.Err;
        EXPECT_NE(accepted.Err.find(c.Problem), std::string::npos) << c.Name << ": " << accepted.Err;
        EXPECT_TRUE(Exists(out)) << c.Name;
    }
}

TEST(DamagedInput, ABatchReportsTheDamagedFileAndDoesTheOthers) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(40, 30, 3, Busy), FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    std::vector<uint8_t> cut = Encoded(FileFormat::Jpeg);
    cut.resize(cut.size() / 2);
    WriteBytes(dir + "/cut.jpg", cut);
    // The damaged file is listed before the good one, so the output for in.png shows that the
    // batch went on after the failure.
    const RunResult r = RunTool(
        {"apply-preset", dir + "/p.hvp", dir + "/cut.jpg", dir + "/in.png", "--out-dir", dir + "/out"});
    // A batch with one failed file ends with 1, unlike the 3 that a single damaged input gives.
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_NE(r.Err.find("cut.jpg' is damaged"), std::string::npos) << r.Err;
    EXPECT_FALSE(Exists(dir + "/out/cut.jpg"));
    EXPECT_TRUE(Exists(dir + "/out/in.png"));
}

}  // namespace
}  // namespace tool::test
