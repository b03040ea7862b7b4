// colorize, fill, fill-outside and jpeg-filter: operation kinds 2..5.
#include <cstdio>

#include "Commands.h"
#include "ImageFile.h"
#include "Progress.h"
#include "Regions.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

// The groups are appended in the order given, and an empty group adds nothing.
std::vector<OptionSpec> Join(std::vector<std::vector<OptionSpec>> groups) {
    std::vector<OptionSpec> all;
    for (auto &g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

// Shared body of the four commands. It reads the image, lets the library change its pixels in
// place and hands the result to FinishSingleJob. The kind selects the library operation and which
// option supplies its value; label only names the operation in progress and error texts.
int RunLayerOperation(const ParsedArgs &args, uint32_t kind, const char *label) {
    ConfigureProgressFromArgs(args);
    const SingleJob job = PrepareSingleJob(args);
    TOperationValue value{};
    // Exactly one member is filled in below, chosen by kind: the number of passes for jpeg-filter,
    // a colour for the other three.
    if (kind == ioLayerJpegFilter) {
        value.Passes = args.Has("passes") ? ParseInt("passes", args.Get("passes"), 1, kMostPasses) : 1;
    } else {
        // Tested before the image is read, so a forgotten colour fails at once.
        if (!args.Has("color")) Fail(Exit::Usage, "--color is needed");
        value.Color = ParseColour("color", args.Get("color"));
    }
    BeginReading();
    WorkImage work(ReadImageFile(job.Input, ReadOptionsFrom(args)), args.Get("alpha", "keep"));
    work.RequireEightBits(job.Input, label);
    if (work.ReducedFrom16() && !job.Quiet)
        std::fprintf(stderr, "tintora: note: '%s' has 16-bit samples; they were reduced to 8 bits\n",
                     job.Input.c_str());
    // Samples can only be parsed now, since ParseSamples needs the image's description. The vector
    // has to live until the library call returns, because params.Samples points into it.
    const std::vector<TSampleArea> samples = ParseSamples(args, work.Info());
    // The area is built from the image's width and height. A null Get() leaves nothing to check
    // here and is passed to the library as it is; otherwise the rectangle as requested must lie
    // inside the image.
    const ConfinedArea area(ParseAreaOptions(args), work.Pixels().Width, work.Pixels().Height);
    if (area.Get() != nullptr)
        RequireInside("area", area.Requested(), work.Pixels().Width, work.Pixels().Height);
    // Zeroed first, so a field not assigned below reaches the library as zero.
    TLayerOperationParams params{};
    params.Size = sizeof params;
    params.Image = work.Info();
    // In place, so that every pass of the JPEG filter works on the result of
    // the one before.
    params.DestBits = params.Image.Bits;
    params.Samples = samples.data();
    params.SampleCount = static_cast<int32_t>(samples.size());
    params.Area = area.Get();
    params.Value = value;
    BeginStage(kCorrectingStage, kWritingStage, label);
    const int32_t status = TTRDoImageOperation(kind, &params, ProgressCallback);
    // On failure the progress display is closed before CheckStatus deals with the status. On
    // success it is left open here, as the writing stage is still to come.
    if (status != TTR_OK) EndProgress();
    CheckStatus(status, std::string("the ") + label + " operation");
    FinishSingleJob(job, work, kind);
    return 0;
}

const char *kDetails =
    "COLOUR is R,G,B or R,G,B,A (0..255 each), #RRGGBB, #RRGGBBAA, or one level V for every byte. Rectangles "
    "are LEFT,TOP,RIGHT,BOTTOM in pixels from the top-left corner, right and bottom exclusive. A pixel is in "
    "the layer when its red/green and blue/green ratios and its brightest channel fall in the range of a "
    "sample, widened by the sample's tolerance.";

// Builds the description of one layer command. Here kind only selects texts and options; the kind
// that is executed is the one written inside run. The two must agree, or a command would offer
// --passes while its body asks for --color.
Command LayerCommand(const char *name, const char *brief, const char *summary, uint32_t kind,
                     int (*run)(const ParsedArgs &)) {
    CommandSpec definition;
    definition.Name = name;
    definition.Brief = brief;
    definition.Usage = kind == ioLayerJpegFilter
                           ? "IN OUT --sample L,T,R,B[:TOL]... [--passes N] [options]"
                           : "IN OUT --sample L,T,R,B[:TOL]... --color COLOUR [options]";
    definition.Summary = summary;
    definition.Details = kDetails;
    // Holds the single option in which the commands differ, mirroring the branch in
    // RunLayerOperation: --passes for jpeg-filter, --color otherwise.
    std::vector<OptionSpec> value;
    if (kind == ioLayerJpegFilter)
        value = {
            {"passes", "N", "number of passes, each on the result of the one before (1..100, default 1)"}};
    else
        value = {{"color", "COLOUR", "the colour (required)"}};
    definition.Options = Join(
        {SampleOptions(), value,
         AreaOptions(kind == ioLayerJpegFilter ? "the colour search and the thinning" : "the colour search"),
         PresetOption(), OutputOptions(true)});
    // A single name is accepted too, although the usage text shows both IN and OUT.
    definition.MinPositional = 1;
    definition.MaxPositional = 2;
    definition.ExitCodes = kImageCommandExitCodes;
    return {definition, run};
}

}  // namespace

// The lambda repeats the kind as a constant because run is a plain function pointer, and a lambda
// that captured a variable would not convert to one.
Command ColorizeCommand() {
    return LayerCommand("colorize", "tint pixels coloured like samples",
                        "Tints the pixels of the colour layer picked by the samples with a colour, keeping "
                        "the brightness of each pixel's brightest channel.",
                        ioLayerColorize, [](const ParsedArgs &a) {
                            return RunLayerOperation(a, ioLayerColorize, "colorize");
                        });
}

Command FillCommand() {
    return LayerCommand("fill", "fill pixels coloured like samples",
                        "Fills the pixels of the colour layer picked by the samples with a colour.",
                        ioLayerFill,
                        [](const ParsedArgs &a) { return RunLayerOperation(a, ioLayerFill, "fill"); });
}

// Takes the same samples and colour options as fill; only the kind and the texts differ.
Command FillOutsideCommand() {
    return LayerCommand(
        "fill-outside", "fill every pixel not coloured like the samples",
        "Fills every pixel outside the colour layer picked by the samples with a colour.", ioLayerFillOutside,
        [](const ParsedArgs &a) { return RunLayerOperation(a, ioLayerFillOutside, "fill-outside"); });
}

// The only command here without a colour. Each pass rewrites the same pixels, so --passes 3
// filters the result of the second pass once more.
Command JpegFilterCommand() {
    return LayerCommand(
        "jpeg-filter", "turn JPEG specks coloured like samples gray",
        "Filter against JPEG specks: every pixel of the samples becomes a colour sample of its own; matching "
        "pixels of the image, thinned, turn neutral gray at the level of their brightest channel. Pick small "
        "samples on the specks to remove: the search tests every sample pixel.",
        ioLayerJpegFilter,
        [](const ParsedArgs &a) { return RunLayerOperation(a, ioLayerJpegFilter, "jpeg-filter"); });
}

}  // namespace tool
