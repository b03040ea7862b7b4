// lut: a saved colour correction (a preset or last-processing file of kind 0)
// as a lookup table.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ImageFile.h"
#include "LutExport.h"
#include "OutputFile.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

// Converts a preset in two steps linked by the library's state: loading the preset makes it the
// last processing, and SaveLut then fetches it from there. Indexing both positionals relies on the
// minimum of two set in LutCommand.
int RunLut(const ParsedArgs &args) {
    const std::string &preset = args.Positional()[0];
    const std::string &output = args.Positional()[1];
    const bool force = args.Has("force");
    std::vector<uint8_t> bytes;
    std::string error;
    // The bytes are not used further. This read gives an unreadable preset an input error with the
    // system's reason before the library is asked to load it.
    if (!ReadWholeFile(preset, bytes, error))
        Fail(Exit::Input, "cannot read preset '" + preset + "': " + error);
    uint32_t kind = 0;
    CheckStatus(TTRLoadLastProcessing(preset.c_str(), &kind), "the preset '" + preset + "'");
    // A layer kind depends on samples, so its effect cannot be written as one table for every
    // pixel.
    if (kind != ioColorCorrection)
        Fail(Exit::Input,
             "'" + preset + "' holds " +
                 (kind == ioLayerCorrection
                      ? std::string("a layer correction, which changes only the pixels coloured "
                                    "like its samples")
                      : std::string("a layer operation")) +
                 "; only a colour correction (from 'tintora correct') is one table for every pixel");
    // With inPlace false, an output that is the preset itself is refused even under --force.
    CheckOutputAllowed(output, {preset}, force, false);
    // The length test comes first because size() - 5 would wrap round on a shorter name and make
    // substr throw. A name without .cube passes only if its format is PNG.
    if (output.size() < 5 || output.substr(output.size() - 5) != ".cube") {
        FileFormat format = FileFormat::Jpeg;
        if (!FormatFromName(output, format) || format != FileFormat::Png)
            Fail(Exit::Usage, "'" + output + "': use a .cube or a .png (HaldCLUT) name");
    }
    SaveLut(output, force, args.Has("quiet"));
    return 0;
}

}  // namespace

Command LutCommand() {
    CommandSpec definition;
    definition.Name = "lut";
    definition.Brief = "a saved colour correction as a .cube or HaldCLUT lookup table";
    definition.Usage = "PRESET OUT.cube|OUT.png [options]";
    definition.Summary =
        "Writes the colour correction saved in PRESET (by 'tintora correct --save-preset') as a lookup table "
        "for video and other programs. OUT.cube: a 1D table of 256 entries per channel, exactly the "
        "correction's tables (a correction with a gamma step is refused: its gain depends on each pixel's "
        "brightest channel). OUT.png: a HaldCLUT of level 8 (512 x 512 pixels), the identity table corrected "
        "by the library, gamma step included; programs interpolate between its 64 steps per channel.";
    definition.Details =
        "Apply with ffmpeg: 'ffmpeg -i IN -vf lut1d=file=OUT.cube OUTPUT' (the entries carry half a step, "
        "so that lut1d's truncation to 8 bits gives the tool's levels), or 'ffmpeg -i IN -i OUT.png "
        "-filter_complex haldclut OUTPUT'.";
    definition.Options = {
        {"force", "", "replace an existing output file"},
        {"quiet", "", "no summary line"},
    };
    // Both names are required, and SaveLut chooses the kind of table from the second one.
    definition.MinPositional = 2;
    definition.MaxPositional = 2;
    definition.ExitCodes = {0, 2, 3, 4, 5};
    return {definition, RunLut};
}

}  // namespace tool
