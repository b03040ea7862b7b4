/*
 * Turns the colour correction that the library holds as its last processing into a lookup table.
 * The correction is fetched as one block of bytes and split into channel tables and a gamma.
 * SaveLut then writes either the tables as .cube text or, as a PNG, an identity picture that the
 * library has corrected. A correction must therefore have been run or loaded before SaveLut is
 * called. The gamma limits the choice, since a .cube is refused unless the gamma step is off.
 */
#include "LutExport.h"

#include <cstdio>
#include <cstring>

#include "ImageFile.h"
#include "OutputFile.h"
#include "ToolError.h"

namespace tool {

namespace {

// The colour correction's block behind its kind (TTRGetLastProcessing):
// tables, measured points (26 bytes), gamma.
constexpr size_t kTablesAt = 4;
// These offsets must follow the library's layout byte for byte: 4 bytes of kind, the tables, 26
// bytes of measured points, then the gamma as a double.
constexpr size_t kGammaAt = kTablesAt + sizeof(TCorrectionTables) + 26;
constexpr size_t kBlockBytes = kGammaAt + sizeof(double);

constexpr int32_t kDefaultHaldLevel = 8;

// Ignores the case of ASCII letters, so OUT.CUBE counts as well. A name shorter than five
// characters gives an empty tail and false.
bool EndsWithCube(const std::string &path) {
    std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : std::string();
    for (char &c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".cube";
}

// The HaldCLUT of the stored correction: the identity picture corrected by
// the library, so that it holds the gamma step exactly at every entry.
Image HaldOfStored(int32_t level) {
    // Source and destination are the same pixels, so the identity values are overwritten by their
    // corrected ones.
    Image hald = HaldIdentity(level);
    TRepeatParams params{};
    params.Size = sizeof params;
    params.Image = hald.Info();
    params.DestBits = params.Image.Bits;
    const int32_t status = TTRDoRepeatedImageOperation(ioColorCorrection, &params, nullptr);
    if (status != TTR_OK)
        Fail(Exit::Library,
             "library refused the correction of the HaldCLUT: status " + std::to_string(status));
    return hald;
}

}  // namespace

bool StoredColourCorrection(TCorrectionTables &tables, double &gamma) {
    uint8_t block[kBlockBytes];
    // Any size other than the full block counts as no correction, and both outputs are then left
    // untouched.
    if (TTRGetLastProcessing(ioColorCorrection, block, static_cast<int32_t>(sizeof block)) !=
        static_cast<int32_t>(sizeof block))
        return false;
    // Copied with memcpy because the fields sit at byte offsets that need not suit the alignment
    // of a double.
    std::memcpy(&tables, block + kTablesAt, sizeof tables);
    std::memcpy(&gamma, block + kGammaAt, sizeof gamma);
    return true;
}

// The comparison is made in float, so 1.00000001, which rounds to 1.0f, counts as off, while
// 1.000001 does not.
bool GammaIsOff(double gamma) {
    return static_cast<float>(gamma) == 1.0f;
}

std::string CubeText(const TCorrectionTables &tables) {
    std::string text =
        "# tintora colour correction: one curve per channel.\n"
        "# Apply with: ffmpeg -i IN -vf lut1d=file=THIS.cube OUT\n"
        "# (each entry is its level plus half a step, for lut1d's truncation to 8 bits)\n"
        "TITLE \"tintora\"\n"
        "LUT_1D_SIZE 256\n"
        "DOMAIN_MIN 0.0 0.0 0.0\n"
        "DOMAIN_MAX 1.0 1.0 1.0\n";
    char line[64];
    // Table 0 maps blue, 1 green, 2 red; a .cube line is red, green, blue.
    const auto entry = [](uint8_t level) { return level == 255 ? 1.0 : (level + 0.5) / 255.0; };
    for (int v = 0; v < 256; ++v) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", entry(tables.Table[2][v]),
                      entry(tables.Table[1][v]), entry(tables.Table[0][v]));
        text += line;
    }
    return text;
}

// Level 8 gives 64 steps and a side of 512; 512 x 512 pixels are exactly 64 x 64 x 64
// combinations, so every one appears once.
Image HaldIdentity(int32_t level) {
    const int32_t steps = level * level, side = level * level * level;
    Image hald;
    if (!hald.Allocate(side, side, 3))
        Fail(Exit::Usage, "HaldCLUT level " + std::to_string(level) + " is too large");
    // Spreads the steps over 0..255, rounding to nearest. With 64 steps, step 1 gives (255 + 31) /
    // 63 = 4, step 32 gives 130 and step 63 gives 255.
    const auto value = [steps](int32_t i) {
        return static_cast<uint8_t>((i * 255 + (steps - 1) / 2) / (steps - 1));
    };
    for (int32_t i = 0; i < side * side; ++i) {
        uint8_t *p = hald.Row(i / side) + static_cast<size_t>(i % side) * 3;
        // Pixels are stored blue, green, red, so red, the fastest index, goes to byte 2. At level
        // 8, pixel 65 has red step 1, green step 1 and blue step 0.
        p[2] = value(i % steps);
        p[1] = value(i / steps % steps);
        p[0] = value(i / (steps * steps));
    }
    return hald;
}

OptionSpec SaveLutOption() {
    return {"save-lut", "FILE",
            "also save the correction as a lookup table: FILE.cube a 1D table for ffmpeg's lut1d and other "
            "programs (not with --gamma), FILE.png a HaldCLUT of level 8 for ffmpeg's haldclut"};
}

std::string PrepareSaveLut(const ParsedArgs &args, const std::string &input, bool force) {
    if (!args.Has("save-lut")) return {};
    std::string path = args.Get("save-lut");
    FileFormat format = FileFormat::Png;
    const bool cube = EndsWithCube(path);
    if (!cube && (!FormatFromName(path, format) || format != FileFormat::Png))
        Fail(Exit::Usage, "--save-lut '" + path + "': use a .cube or a .png (HaldCLUT) name");
    // Tested on the option itself, so a .cube that cannot hold the correction is refused before
    // any image work.
    if (cube && args.Has("gamma") && !GammaIsOff(ParseReal("gamma", args.Get("gamma"))))
        Fail(Exit::Usage, "--save-lut '" + path +
                              "': the gamma step keeps each pixel's channel proportions, which a 1D .cube "
                              "cannot hold; save a .png HaldCLUT instead");
    CheckOutputAllowed(path, {input}, force, false);
    return path;
}

void SaveLut(const std::string &path, bool force, bool quiet) {
    TCorrectionTables tables;
    double gamma = 1.0;
    if (!StoredColourCorrection(tables, gamma)) Fail(Exit::Library, "no colour correction is stored");
    PendingOutput out(path, force);
    if (EndsWithCube(path)) {
        // Checked again on the stored gamma, because a correction loaded from a preset has not
        // passed through PrepareSaveLut.
        if (!GammaIsOff(gamma))
            Fail(Exit::Usage, "'" + path +
                                  "': the correction has a gamma step, which a 1D .cube cannot hold; "
                                  "write a .png HaldCLUT instead");
        const std::string text = CubeText(tables);
        out.Write(std::vector<uint8_t>(text.begin(), text.end()));
    } else {
        std::vector<uint8_t> bytes;
        EncodeImage(HaldOfStored(kDefaultHaldLevel), FileFormat::Png, {}, {}, bytes, nullptr);
        out.Write(bytes);
    }
    // The table appears under its final name only here; a failure before this leaves an existing
    // file as it was.
    out.Commit();
    if (!quiet) std::printf("saved lookup table %s\n", path.c_str());
}

}  // namespace tool
