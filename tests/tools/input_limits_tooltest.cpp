// What a hostile input file may make the tool allocate: no more than the file
// can hold, within fixed budgets for what its compressed parts unpack to, and
// no picture beyond --max-pixels (16384 x 16384 by default), which is refused
// before it is decoded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "ToolRunner.h"

namespace tool::test {
namespace {

Rgba Plain(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(100 + x), static_cast<uint8_t>(50 + y), 20};
}

std::vector<uint8_t> Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(bytes.size())));
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

void Append(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A PNG of width x height RGB pixels: signature and header, then `middle`,
// then image data for at most 4 rows of zeros and the end.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, const std::vector<uint8_t> &middle,
                         bool withData = true) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header = Be32(width);
    Append(header, Be32(height));
    Append(header, {8, 2, 0, 0, 0});
    Append(png, PngChunk("IHDR", header));
    Append(png, middle);
    if (!withData) return png;
    const std::vector<uint8_t> rows(static_cast<size_t>(std::min<uint32_t>(height, 4)) * (1 + width * 3), 0);
    Append(png, PngChunk("IDAT", Deflated(rows)));
    Append(png, PngChunk("IEND", {}));
    return png;
}

// The peak of a sound run on a tiny picture: what the tool takes anyway.
long BaselineKb(const std::string &dir) {
    WriteImage(dir + "/small.png", MakeImage(4, 3, 3, Plain), FileFormat::Png);
    const RunResult r = RunTool({"correct", dir + "/small.png", dir + "/small.out.png", "--quiet"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return r.PeakKb;
}

constexpr long kSlackKb = 48 << 10;

// A 44-byte file whose chunk declares 2^31 - 1 bytes: refused at the chunk's
// header, naming it, before anything is allocated for it.
TEST(InputLimits, PngChunksLongerThanTheFileAreRefusedUnallocated) {
    const std::string dir = TestDir();
    const long baseline = BaselineKb(dir);
    for (const char *type : {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "sPLT", "prVt"}) {
        std::vector<uint8_t> chunk = Be32(0x7FFFFFFF);
        chunk.insert(chunk.end(), type, type + 4);
        Append(chunk, {'a', 'b', 'c'});
        const std::vector<uint8_t> png = Png(4, 3, chunk, false);
        ASSERT_EQ(png.size(), 44u);
        const std::string in = dir + "/" + type + ".png";
        WriteBytes(in, png);
        const RunResult r = RunTool({"correct", in, dir + "/out.png"});
        EXPECT_EQ(r.Exit, 3) << type << ": " << r.Err;
        EXPECT_NE(
            r.Err.find(std::string(type) + " chunk of 2147483647 bytes is longer than the 3 bytes left"),
            std::string::npos)
            << type << ": " << r.Err;
        EXPECT_LT(r.PeakKb, baseline + kSlackKb) << type;
        EXPECT_FALSE(Exists(dir + "/out.png")) << type;
    }
    // After the image data such a chunk is damage: the picture exists.
    std::vector<uint8_t> late = Png(4, 3, {});
    late.resize(late.size() - 12);  // without its end
    Append(late, Be32(0x7FFFFFFF));
    Append(late, {'t', 'E', 'X', 't', 'a', 'b', 'c'});
    WriteBytes(dir + "/late.png", late);
    const RunResult refused = RunTool({"correct", dir + "/late.png", dir + "/out.png"});
    EXPECT_EQ(refused.Exit, 3) << refused.Err;
    EXPECT_NE(refused.Err.find("is damaged: PNG: tEXt chunk of 2147483647 bytes"), std::string::npos)
        << refused.Err;
    const RunResult taken = RunTool({"correct", dir + "/late.png", dir + "/out.png", "--accept-damaged"});
    EXPECT_EQ(taken.Exit, 0) << taken.Err;
    EXPECT_LT(taken.PeakKb, baseline + kSlackKb);
}

// Compressed text unpacks to far more than the file holds: text the tool does
// not carry is not unpacked, and what it unpacks stays within its budget.
TEST(InputLimits, CompressedPngChunksStayWithinABudget) {
    const std::string dir = TestDir();
    const long baseline = BaselineKb(dir);
    const std::vector<uint8_t> text(7900000, 'a');
    const std::vector<uint8_t> packed = Deflated(text);
    struct Case {
        const char *Name;
        const char *Type;
        std::vector<uint8_t> Head;  // before the compressed text
    };
    const Case cases[] = {
        {"zTXt", "zTXt", {'k', 0, 0}},
        {"iTXt XMP packets", "iTXt", {'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o',
                                      'b', 'e', '.', 'x', 'm', 'p', 0,   1,   0,   0,   0}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> chunks;
        std::vector<uint8_t> data = c.Head;
        Append(data, packed);
        const std::vector<uint8_t> chunk = PngChunk(c.Type, data);
        for (int i = 0; i < 100; ++i) Append(chunks, chunk);
        const std::string in = dir + "/" + c.Type + ".png";
        WriteBytes(in, Png(4, 3, chunks));
        const RunResult r = RunTool({"correct", in, dir + "/out.png", "--force", "--quiet"});
        EXPECT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        EXPECT_LT(r.PeakKb, baseline + 96 * 1024) << c.Name;
    }
}

// A picture of more pixels than --max-pixels allows is refused in every
// format, naming the limit; a tiny file that declares a huge picture is
// refused before the decoder allocates for it.
TEST(InputLimits, PicturesAboveMaxPixelsAreRefusedBeforeDecoding) {
    const std::string dir = TestDir();
    const long baseline = BaselineKb(dir);
    struct Format {
        FileFormat Format;
        const char *Ext;
    };
    const Format formats[] = {{FileFormat::Png, ".png"},   {FileFormat::Jpeg, ".jpg"},
                              {FileFormat::Bmp, ".bmp"},   {FileFormat::Tiff, ".tif"},
                              {FileFormat::Webp, ".webp"}, {FileFormat::Avif, ".avif"},
                              {FileFormat::Heic, ".heic"}};
    for (const Format &f : formats) {
        if (!FormatBuilt(f.Format)) continue;
        const std::string in = dir + "/in" + f.Ext;
        WriteImage(in, MakeImage(20, 10, 3, Plain), f.Format);
        const RunResult over = RunTool({"correct", in, dir + "/over.png", "--max-pixels", "199"});
        EXPECT_EQ(over.Exit, 3) << f.Ext << ": " << over.Err;
        EXPECT_NE(over.Err.find("image of 20x10 pixels is more than 199 pixels (--max-pixels"),
                  std::string::npos)
            << f.Ext << ": " << over.Err;
        EXPECT_FALSE(Exists(dir + "/over.png")) << f.Ext;
        const RunResult at = RunTool({"correct", in, dir + "/at" + f.Ext + ".png", "--max-pixels", "200"});
        EXPECT_EQ(at.Exit, 0) << f.Ext << ": " << at.Err;
    }

    // 20000 x 20000 declared by a PNG header and by a JPEG frame header.
    WriteBytes(dir + "/huge.png", Png(20000, 20000, {}));
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeImage(MakeImage(16, 16, 3, Plain), FileFormat::Jpeg, {90}, {}, jpeg, nullptr));
    for (size_t at = 2; at + 9 < jpeg.size(); at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3])) {
        if (jpeg[at + 1] != 0xC0) continue;
        for (const size_t field : {at + 5, at + 7}) {
            jpeg[field] = 20000 >> 8;
            jpeg[field + 1] = 20000 & 0xFF;
        }
        break;
    }
    WriteBytes(dir + "/huge.jpg", jpeg);
    for (const char *name : {"/huge.png", "/huge.jpg"}) {
        const RunResult r = RunTool({"correct", dir + name, dir + "/out.png", "--accept-damaged"});
        EXPECT_EQ(r.Exit, 3) << name << ": " << r.Err;
        EXPECT_NE(r.Err.find("image of 20000x20000 pixels is more than 268435456 pixels"), std::string::npos)
            << name << ": " << r.Err;
        EXPECT_LT(r.PeakKb, baseline + kSlackKb) << name;
    }
    // libpng's customary limit on a side.
    WriteBytes(dir + "/wide.png", Png(1000001, 1, {}));
    const RunResult wide = RunTool({"correct", dir + "/wide.png", dir + "/out.png"});
    EXPECT_EQ(wide.Exit, 3) << wide.Err;
    EXPECT_NE(wide.Err.find("IHDR"), std::string::npos) << wide.Err;
    // apply-preset reads with the same limit.
    ASSERT_EQ(RunTool({"correct", dir + "/small.png", dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit,
              0);
    const RunResult batch = RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.png", dir + "/small.png",
                                     "--out-dir", dir + "/batch", "--max-pixels", "100"});
    EXPECT_EQ(batch.Exit, 1) << batch.Err;
    EXPECT_NE(batch.Err.find("is more than 100 pixels"), std::string::npos) << batch.Err;
    EXPECT_TRUE(Exists(dir + "/batch/small.png"));
}

}  // namespace
}  // namespace tool::test
