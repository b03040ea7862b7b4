// Writes the seed corpora of the fuzz targets from what the library itself
// makes: blocks fetched with TTRGetLastProcessing and files saved with
// TTRSaveLastProcessing after real operations of every kind, packed bitmaps
// for the presets, operation records for every call and kind, and curve
// points. Run from the fuzz build: fuzz_make_seeds fuzz/corpus
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "OperationInput.h"

namespace {

namespace fs = std::filesystem;

// Set once by main before the first seed is written; Write joins the target's directory onto it.
fs::path corpus;

// Puts one seed into the directory named after its fuzz target, creating the directory on first
// use. An existing seed of the same name is truncated, so a rerun replaces it, and two seeds of
// one target need different names.
void Write(const char *target, const std::string &name, const std::vector<uint8_t> &bytes) {
    const fs::path dir = corpus / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fuzz::Require(out.good(), "a seed is written");
}

// Reads the bytes unchanged, whitespace included, since stream buffer iterators do no formatting.
// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A layer operation of the kind on the scene with its own samples and value.
int32_t RunLayer(fuzz::Scene &scene, uint32_t kind, const TSampleArea *samples, int32_t count,
                 TOperationValue value) {
    TLayerOperationParams p{48, scene.Image, scene.Dest.data(), samples, count, nullptr, value};
    return TTRDoImageOperation(kind, &p, nullptr);
}

// Every kind as the scene makes it, plus variants: no gamma step, three
// sample areas, a fill with a fourth byte, three filter passes.
struct Variant {
    const char *Name;
    uint32_t Kind;
};
// MakeVariant switches on the position in this table, so an entry inserted or moved here needs its
// case numbers moved too. Entries 1, 3, 5 and 8 have cases of their own; the others run the
// scene's default operation for their Kind.
constexpr Variant kVariants[] = {
    {"kind0-gamma", 0},
    {"kind0-no-gamma", 0},
    {"kind1-one-range", 1},
    {"kind1-three-ranges", 1},
    {"kind2", 2},
    {"kind3-alpha", 3},
    {"kind4", 4},
    {"kind5-two-passes", 5},
    {"kind5-three-passes", 5},
};

// Leaves its result in the library's repeat object of the variant's kind, where BlocksAndFiles
// picks it up. The scene is gone on return, so only what the library stored outlives the call.
void MakeVariant(size_t i) {
    fuzz::ResetLibrary();
    fuzz::Scene scene;
    // Each area gives left, top, right, bottom, region, image and tolerance. The three-range
    // variant uses all of them, the kind 3 variant the first two, and the three-pass variant only
    // the middle one.
    const TSampleArea three[3] = {{0, 0, 4, 4, nullptr, scene.Image, 5},
                                  {8, 8, 12, 10, nullptr, scene.Image, 30},
                                  {12, 0, 16, 2, nullptr, scene.Image, 0}};
    int32_t r = 0;
    switch (i) {
        case 1:
            r = scene.Run(0, 1.0);
            break;
        case 3: {
            // Zeroed first, so what is not set below stays off: no reference areas, no clip area,
            // an all-zero black target and no middle target mode.
            TCorrectionParams p{};
            p.Size = 96;
            p.Image = scene.Image;
            p.DestBits = scene.Dest.data();
            p.AutoDetect = 1;
            p.WhiteMode = p.BlackMode = 2;
            p.WhiteTarget = TPixelBytes{{250, 250, 250, 0}};
            p.WhiteTargetMode = p.BlackTargetMode = 1;
            p.Samples = three;
            p.SampleCount = 3;
            p.Gamma = 0.8;
            r = TTRDoImageOperation(1, &p, nullptr);
            break;
        }
        case 5:
            r = RunLayer(scene, 3, three, 2, TOperationValue{TPixelBytes{{40, 50, 60, 255}}});
            break;
        case 8: {
            // Passes is set by name because a braced value would fill the colour, as in the kind 3
            // case above.
            TOperationValue passes{};
            passes.Passes = 3;
            r = RunLayer(scene, 5, three + 1, 1, passes);
            break;
        }
        default:
            r = scene.Run(kVariants[i].Kind);
            break;
    }
    // A failed operation stores nothing, so the block and file taken afterwards would not be the
    // variant's.
    fuzz::Require(r == 0, "the seed operations succeed");
}

// For each variant the same stored processing is written twice: as a block with its four-byte kind
// prefix, and as the file the library saves. One temporary file serves every round and is removed
// at the end.
void BlocksAndFiles() {
    const std::string file = fuzz::TempPath("seed");
    for (size_t i = 0; i < std::size(kVariants); ++i) {
        MakeVariant(i);
        const uint32_t kind = kVariants[i].Kind;
        const auto blocks = fuzz::Snapshot();
        Write("fuzz_set_last_processing", std::string("block-") + kVariants[i].Name, blocks[kind]);
        fuzz::Require(TTRSaveLastProcessing(file.c_str(), kind) == 0, "the seed processing is saved");
        Write("fuzz_load_file", std::string("file-") + kVariants[i].Name + ".hvp", ReadFile(file));
    }
    // A stored transformation without ranges: the smallest block and file.
    const std::vector<uint8_t> empty{2, 0, 0, 0, 9, 8, 7, 0, 0, 0, 0, 0};
    // The twelve bytes are kind 2, the value 9, 8, 7, 0 and a range count of 0, at the offsets 0,
    // 4 and 8 where fuzz_set_last_processing reads them. Without ranges that target expects a
    // repetition to give status 1.
    Write("fuzz_set_last_processing", "block-kind2-no-range", empty);
    std::vector<uint8_t> emptyFile(17, 0);
    // Nine bytes take in the literal's closing NUL, so the next field starts at offset 9 and the
    // kind at 13.
    std::memcpy(emptyFile.data(), "HVPRESET", 9);
    emptyFile[9] = 1;
    emptyFile[13] = 2;
    // The block's kind prefix is skipped because the file header already carries the kind. The 8
    // bytes left follow the 17 of the header, 25 in all.
    emptyFile.insert(emptyFile.end(), empty.begin() + 4, empty.end());
    Write("fuzz_load_file", "file-kind2-no-range.hvp", emptyFile);
    std::remove(file.c_str());
}

// Builds each record in a fixed order: a kind byte, 40 header bytes, two single bytes, then any
// remaining header bytes together with the pixel rows.
void Bitmaps() {
    struct Shape {
        const char *Name;
        uint8_t Kind;
        uint32_t HeaderSize;
        int32_t Width, Height;
        uint16_t BitCount;
    };
    const Shape shapes[] = {
        {"kind0-5x3", 0, 40, 5, 3, 24},
        {"kind1-8x8", 1, 40, 8, 8, 24},
        {"kind2-3x2", 2, 40, 3, 2, 24},
        {"kind3-4x4", 3, 40, 4, 4, 24},
        {"kind4-7x1", 4, 40, 7, 1, 24},
        {"kind5-6x6", 5, 40, 6, 6, 24},
        {"kind0-header124", 0, 124, 3, 3, 24},
        {"kind0-32bit", 0, 40, 3, 3, 32},
        // Refused for their width: a padded row of 2^31 bytes, INT32_MAX.
        {"kind0-row-of-2G", 0, 40, 715827882, 1, 24},
        {"kind3-width-int32-max", 3, 40, fuzz::EdgeTag(9), 2, 24},
    };
    for (const Shape &s : shapes) {
        fuzz::Writer w;
        w.Put(s.Kind);
        // The bytes from offset 16 on stay zero, which in a Windows bitmap header means
        // uncompressed pixels.
        uint8_t header[40] = {};
        const uint16_t planes = 1;
        std::memcpy(header + 0, &s.HeaderSize, 4);
        std::memcpy(header + 4, &s.Width, 4);
        std::memcpy(header + 8, &s.Height, 4);
        std::memcpy(header + 12, &planes, 2);
        std::memcpy(header + 14, &s.BitCount, 2);
        w.Bytes(header, sizeof header);
        w.Put(uint8_t{s.BitCount == 24 ? uint8_t{1} : uint8_t{0}});
        w.Put(uint8_t{1});
        // Rows are padded to four bytes: a width of 5 gives (120 + 31) / 32 * 4 = 16. The cast
        // comes before the multiplication because 715827882 * 24 does not fit 32 bits.
        const size_t stride = (static_cast<size_t>(s.Width) * 24 + 31) / 32 * 4;
        const bool refused = s.Width < 1 || s.Width > 64;  // only the header is there
        // A header longer than 40 bytes continues here: kind0-header124 gets 84 more header bytes
        // and 3 rows of 12, 120 in all.
        const size_t bytes = refused ? 0 : s.HeaderSize - 40 + stride * static_cast<size_t>(s.Height);
        for (size_t i = 0; i < bytes; ++i) w.Put(static_cast<uint8_t>(i * 41 + 7));
        Write("fuzz_apply_preset", std::string("bitmap-") + s.Name, w.Data());
    }
}

fuzz::ImageShape Image(int32_t width, int32_t height, int32_t bpp, int32_t orientation, int32_t padding) {
    return fuzz::ImageShape{width, height, bpp, orientation, padding, 0, 0, 0, 0};
}

// A record for a 12 x 10 picture with a sample in its corner, reference areas
// of every kind and a clip area; each seed changes what it is about.
fuzz::OperationInput BaseRecord(uint8_t call, uint8_t kind) {
    // Zeroing keeps the switches off: no failing allocation, no cancellation, no null pointers. It
    // also means that Area and Rect below have no effect until a seed sets UseArea or UseRect.
    fuzz::OperationInput in{};
    in.Call = call;
    in.Kind = kind;
    in.Curve = TCurveSetting{ctBezier, 0.0f};
    in.Image = Image(12, 10, 3, 0, 0);
    in.Analysis = Image(9, 7, 4, 1, 4);
    in.SampleImages[0] = Image(6, 6, 3, 1, 2);
    in.SampleImages[1] = Image(4, 5, 4, 0, 0);
    in.AutoDetect = 1;
    in.AreaCount = 4;
    in.WhiteMode = in.BlackMode = 1;
    in.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    in.WhiteTargetMode = in.BlackTargetMode = 1;
    in.MidTarget = TPixelBytes{{128, 128, 128, 0}};
    in.MidTargetMode = 1;
    in.Gamma = 1.0;
    in.Areas[0] = TReferenceArea{0, 0, 3, 3, 0, 0, 0};
    in.Areas[1] = TReferenceArea{9, 7, 12, 10, 0, 1, 0};
    in.Areas[2] = TReferenceArea{4, 4, 8, 6, 0, 2, 0};
    in.Areas[3] = TReferenceArea{2, 6, 5, 9, 0, 3, 0};
    // The first number picks the image: 2 is the picture itself, 0 and 1 are the sample images.
    // The last two are the region seed and the tolerance. With SampleCount at 1, the other three
    // samples wait for a seed that raises it.
    in.Samples[0] = fuzz::SampleFields{2, 0, 0, 4, 4, 0, 10};
    in.Samples[1] = fuzz::SampleFields{0, 1, 1, 5, 5, 0, 25};
    in.Samples[2] = fuzz::SampleFields{1, 0, 0, 4, 5, 1, 0};
    in.Samples[3] = fuzz::SampleFields{2, 6, 2, 9, 8, 4, 50};
    in.SampleCount = 1;
    in.Area = fuzz::AreaFields{1, 1, 11, 9, 0};
    in.Rect = TRect{2, 2, 10, 8};
    in.Mode = 1;
    in.White = 1;
    in.Value.Color = TPixelBytes{{30, 160, 90, 0}};
    // The pass count takes the place of the colour, whose bytes would otherwise be read as a count
    // of 5939230.
    if (kind == ioLayerJpegFilter) in.Value.Passes = 2;
    return in;
}

// Follows the order in which fuzz_operations takes its input apart: the record, the block, then
// pixel bytes. The caller must set BlockBytes to the block's size, or the block is taken for
// pixels. The record is copied back as raw bytes, so a change to OperationInput's layout calls for
// new seeds.
std::vector<uint8_t> Record(const fuzz::OperationInput &in, const std::vector<uint8_t> &block = {}) {
    fuzz::Writer w;
    w.Put(in);
    w.Bytes(block.data(), block.size());
    for (int i = 0; i < 96; ++i) w.Put(static_cast<uint8_t>(i * 53 + (i / 12) * 17));
    return w.Data();
}

void Operations() {
    const char *target = "fuzz_operations";
    // Kind 6 lies past the JPEG filter and takes the target's reference pixel branch, which stores
    // nothing.
    for (uint8_t kind = 0; kind <= 6; ++kind) {
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, kind);
        Write(target, "operation-kind" + std::to_string(kind), Record(in));
    }
    {
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, 0);
        in.UseArea = 1;
        // Seed 4 selects the scattered pattern, which leaves out pixels where (7x + 13y + 4) % 5
        // is 0, such as (3, 0).
        in.Area.Region = 4;
        in.Gamma = 1.8;
        in.Curve = TCurveSetting{ctCircle, 0.5f};
        in.Image = Image(12, 10, 4, 1, 0);
        Write(target, "operation-kind0-area-gamma-32bit", Record(in));
    }
    {
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, 1);
        in.SampleCount = 4;
        in.UseArea = 1;
        in.InPlace = 1;
        in.Curve = TCurveSetting{ctLagrang, 0.0f};
        Write(target, "operation-kind1-four-samples-in-place", Record(in));
    }
    {
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, 5);
        in.SampleCount = 2;
        in.InPlace = 1;
        in.Value.Passes = 3;
        in.UseArea = 1;
        Write(target, "operation-kind5-three-passes-in-place", Record(in));
    }
    for (uint8_t kind = 0; kind <= 1; ++kind) {
        fuzz::OperationInput in = BaseRecord(fuzz::kPreview, kind);
        in.Gamma = 0.7;
        Write(target, "preview-kind" + std::to_string(kind), Record(in));
        // Without the gray area the middle point cannot fall outside.
        in.AreaCount = 2;
        Write(target, "preview-kind" + std::to_string(kind) + "-black-and-white-areas", Record(in));
    }
    for (uint8_t kind = 0; kind <= 5; ++kind) {
        fuzz::OperationInput in = BaseRecord(fuzz::kRepetition, kind);
        in.UseArea = kind % 2;
        // Kinds 2 and 5 get orientation 2, for which the target holds a single row that every row
        // of the image shares.
        in.Image = Image(7, 9, kind % 2 == 0 ? 3 : 4, kind % 3, 1);
        Write(target, "repetition-kind" + std::to_string(kind), Record(in));
    }
    {
        // A repetition of a stored processing that came with the input.
        const std::vector<uint8_t> block{3, 0, 0,    0,    200, 10, 10,   0,    1, 0, 0,    0,
                                         0, 0, 0xFF, 0xFF, 0,   0,  0xFF, 0xFF, 0, 0, 0xFF, 0};
        fuzz::OperationInput in = BaseRecord(fuzz::kRepetition, 3);
        in.BlockBytes = static_cast<uint32_t>(block.size());
        Write(target, "repetition-kind3-own-block", Record(in, block));
    }
    {
        fuzz::OperationInput in = BaseRecord(fuzz::kExtraction, 6);
        in.UseRect = 1;
        in.Mode = 3;
        Write(target, "extraction", Record(in));
    }
    {
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, 1);
        in.FailAt = 2;
        Write(target, "operation-kind1-second-allocation-fails", Record(in));
        in = BaseRecord(fuzz::kOperation, 4);
        // The fifth progress call returns 0, and the target accepts status 3 only when the
        // callback cancelled in this way.
        in.CancelAt = 5;
        Write(target, "operation-kind4-cancelled", Record(in));
        in = BaseRecord(fuzz::kRepetition, 5);
        in.CancelAt = 12;
        Write(target, "repetition-kind5-cancelled-in-second-pass", Record(in));
    }
    {
        // Tall images whose rows all start at Bits, with rectangles from the
        // int32 edges: from INT32_MIN to INT32_MAX across, and in height from
        // the last row (height - 1) on.
        const int32_t kMin = fuzz::EdgeTag(0), kMax = fuzz::EdgeTag(9), lastRow = fuzz::EdgeTag(5);
        fuzz::OperationInput in = BaseRecord(fuzz::kOperation, 3);
        in.Image = Image(12, 10, 3, 2, 0);
        in.Image.Tall = 1;
        in.Image.TallPick = 2;
        // Without a clip area the target returns early for a searching operation on a tall image.
        // This one covers 12 pixels of the last row, well below the limit of 65536.
        in.UseArea = 1;
        in.Area = fuzz::AreaFields{kMin, lastRow, kMax, kMax, 0};
        in.Samples[0] = fuzz::SampleFields{2, kMin, lastRow, kMax, kMax, 0, 10};
        Write(target, "operation-kind3-tall-image-edge-area", Record(in));
        in.Kind = 5;
        // Changing Kind on an existing record skips BaseRecord's own pass count, so it is set
        // here.
        in.Value.Passes = 2;
        in.Samples[0].Region = 4;
        Write(target, "operation-kind5-tall-image-edge-area", Record(in));
        in = BaseRecord(fuzz::kRepetition, 0);
        in.Image = Image(12, 10, 4, -1, 0);
        in.Image.Tall = 1;
        in.Image.TallPick = 1;
        Write(target, "repetition-kind0-tall-image", Record(in));
        in = BaseRecord(fuzz::kExtraction, 6);
        in.Image = Image(12, 10, 3, 2, 0);
        in.Image.Tall = 1;
        in.UseRect = 1;
        // The rectangle covers 12 * 65537 = 786444 pixels, above the target's limit, so the target
        // switches the mode to 3, the mean colour.
        in.Rect = TRect{kMin, kMin, kMax, kMax};
        in.Areas[3] = TReferenceArea{kMin, fuzz::EdgeTag(1), kMax, fuzz::EdgeTag(8), 0, 3, 0};
        Write(target, "extraction-tall-image-edge-rectangles", Record(in));
        in = BaseRecord(fuzz::kOperation, 2);
        in.SampleImages[0] = Image(6, 6, 3, 7, 2);
        in.SampleImages[0].Tall = 1;
        in.Samples[0] = fuzz::SampleFields{0, fuzz::EdgeTag(4), lastRow, kMax, kMax, 0, 10};
        in.UseArea = 1;
        in.Area = fuzz::AreaFields{fuzz::EdgeTag(2), fuzz::EdgeTag(3), fuzz::EdgeTag(6), fuzz::EdgeTag(7), 0};
        Write(target, "operation-kind2-tall-sample-image", Record(in));
    }
}

// The Range calls must keep the order and lower bounds of the reads in fuzz_curves, or later
// values land in the wrong parameters. X rises strictly in every case, so each seed also reaches
// the curve selector.
void Curves() {
    struct Points {
        const char *Name;
        int32_t X[3], Y[3];
        float Param;
    };
    const Points cases[] = {
        {"diagonal", {0, 128, 255}, {0, 128, 255}, 0.0f},
        {"lift", {0, 96, 255}, {0, 150, 255}, 0.5f},
        {"narrow", {20, 21, 22}, {0, 255, 10}, 1.0f},
        {"inverted", {10, 100, 240}, {250, 120, 5}, 0.25f},
        {"flat-middle", {0, 128, 255}, {0, 0, 255}, 0.75f},
    };
    for (const Points &c : cases) {
        fuzz::Writer w;
        for (int i = 0; i < 3; ++i) {
            w.Range(0, c.X[i]);
            w.Range(0, c.Y[i]);
        }
        w.Range(0, 1);  // not a raw float: the parameter in thousandths
        w.Range(0, static_cast<int32_t>(c.Param * 1000.0f));
        // The last three values are the point counts for LinearSmooth, LagrangeTable and
        // CircleSmooth.
        w.Range(0, 3);
        w.Range(0, 1);
        w.Range(2, 3);
        Write("fuzz_curves", std::string("points-") + c.Name, w.Data());
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    BlocksAndFiles();
    Bitmaps();
    Operations();
    Curves();
    return 0;
}
