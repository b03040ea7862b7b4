// apply-preset: a saved processing applied to any number of files.
//
// The preset is loaded with TTRLoadLastProcessing and run with
// TTRDoRepeatedImageOperation rather than through TTRSetPresetFile and
// TTRApplyPresetCorrection: the repeat export takes any 3- or 4-byte image in
// its own layout, reports progress (so Ctrl-C can cancel it) and accepts a
// confining area, while the preset export needs a packed 24-bit bottom-up
// bitmap and runs without a progress callback.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "Commands.h"
#include "ImageFile.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Regions.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

const char *kKindNames[] = {"colour correction", "layer correction", "colorize", "fill",
                            "fill-outside",      "jpeg-filter"};

std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dir/name with one separator, however many dir ends with.
std::string JoinPath(const std::string &dir, const std::string &name) {
    size_t end = dir.size();
    while (end > 1 && dir[end - 1] == '/') --end;
    const std::string head = dir.substr(0, end);
    return head == "/" ? "/" + name : head + "/" + name;
}

struct BatchOptions {
    std::string OutDir;
    bool Force = false;
    bool InPlace = false;
    bool Quiet = false;
    bool Strip = false;
    int Quality = 92;
    ReadOptions Reading;
    std::string Alpha;
    AreaRequest Area;
};

// One file: read, repeat the stored processing, write. Failures are thrown.
void ApplyToFile(uint32_t kind, const std::string &input, const std::string &output, const BatchOptions &o) {
    CheckOutputAllowed(output, {input}, o.Force, o.InPlace);
    LoadedImage loaded = ReadImageFile(input, o.Reading);
    FileFormat format = loaded.Format;
    // The input's name keeps its extension; an unknown one keeps its format.
    FormatFromName(output, format);
    WorkImage work(std::move(loaded), o.Alpha);
    const ConfinedArea area(o.Area, work.Pixels().Width, work.Pixels().Height);
    TRepeatParams params{};
    params.Size = sizeof params;
    params.Image = work.Info();
    params.DestBits = params.Image.Bits;
    params.Area = area.Get();
    BeginProgress(BaseName(input));
    const int32_t status = TTRDoRepeatedImageOperation(kind, &params, ProgressCallback);
    EndProgress();
    CheckStatus(status, "the preset");
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    const bool overwritesInput = SameFile(output, input);
    PendingOutput pending(output, o.Force || overwritesInput, overwritesInput ? input : std::string());
    const Image result = work.Result();
    pending.Write(EncodeFor(result, format, o.Quality, o.Strip ? Metadata{} : work.Meta()));
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    pending.Commit();
}

int RunApplyPreset(const ParsedArgs &args) {
    ConfigureProgressFromArgs(args);
    BatchOptions o;
    o.Force = args.Has("force");
    o.InPlace = args.Has("in-place");
    o.Quiet = args.Has("quiet");
    o.Strip = args.Has("strip");
    o.Reading = ReadOptionsFrom(args);
    o.Alpha = args.Get("alpha", "keep");
    if (o.Alpha != "keep" && o.Alpha != "process")
        Fail(Exit::Usage, "--alpha '" + o.Alpha + "': expected keep or process");
    if (args.Has("quality")) o.Quality = ParseInt("quality", args.Get("quality"), 1, 100);
    o.Area = ParseAreaOptions(args);
    if (args.Has("out-dir")) o.OutDir = args.Get("out-dir");
    if (o.OutDir.empty() && !o.InPlace) Fail(Exit::Usage, "--out-dir DIR is needed (or --in-place)");
    if (!o.OutDir.empty() && o.InPlace) Fail(Exit::Usage, "--out-dir and --in-place exclude each other");

    const std::vector<std::string> &pos = args.Positional();
    const std::string preset = pos[0];
    std::vector<uint8_t> presetBytes;
    std::string error;
    if (!ReadWholeFile(preset, presetBytes, error))
        Fail(Exit::Input, "cannot read preset '" + preset + "': " + error);
    uint32_t kind = 0;
    CheckStatus(TTRLoadLastProcessing(preset.c_str(), &kind), "the preset '" + preset + "'");

    if (!o.OutDir.empty()) {
        struct stat st;
        if (stat(o.OutDir.c_str(), &st) != 0) {
            if (mkdir(o.OutDir.c_str(), 0777) != 0)
                Fail(Exit::Output, "cannot create '" + o.OutDir + "': " + std::strerror(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            Fail(Exit::Output, "'" + o.OutDir + "' is not a directory");
        }
    }
    if (!o.Quiet)
        std::printf("preset %s: %s\n", preset.c_str(), kind < 6 ? kKindNames[kind] : "unknown kind");

    size_t done = 0, failed = 0;
    std::set<std::string> used;
    for (size_t i = 1; i < pos.size(); ++i) {
        const std::string &input = pos[i];
        const std::string output = o.InPlace ? input : JoinPath(o.OutDir, BaseName(input));
        try {
            if (!used.insert(output).second)
                Fail(Exit::Output,
                     "output '" + output + "' was already written by an earlier file of this batch");
            ApplyToFile(kind, input, output, o);
            ++done;
            if (!o.Quiet) std::printf("ok      %s -> %s\n", input.c_str(), output.c_str());
        } catch (const ToolError &e) {
            if (e.Code() == Exit::Cancelled)
                Fail(Exit::Cancelled, "cancelled at " + input + " after " + std::to_string(done) + " of " +
                                          std::to_string(pos.size() - 1) +
                                          " files; no partial output was left");
            if (e.Code() == Exit::Usage) throw;
            ++failed;
            std::fflush(stdout);
            std::fprintf(stderr, "tintora: %s: %s\n", input.c_str(), e.what());
            if (!o.Quiet) std::printf("failed  %s\n", input.c_str());
        }
        std::fflush(stdout);
    }
    if (!o.Quiet)
        std::printf("%zu file%s: %zu corrected, %zu failed\n", pos.size() - 1, pos.size() == 2 ? "" : "s",
                    done, failed);
    return failed == 0 ? 0 : static_cast<int>(Exit::SomeFilesFailed);
}

}  // namespace

Command ApplyPresetCommand() {
    CommandSpec definition;
    definition.Name = "apply-preset";
    definition.Brief = "apply a saved preset to many files";
    definition.Usage = "PRESET IN... (--out-dir DIR | --in-place) [options]";
    definition.Summary =
        "Applies a preset saved with --save-preset (any of the correct, layer-correct, colorize, fill, "
        "fill-outside and jpeg-filter commands) to every IN. A colour correction applies its stored tables "
        "and gamma; the layer operations search each image for the stored colour ranges. Each result goes to "
        "DIR with the input's file name and format.";
    definition.Details =
        "Prints a line per file and a total. A file that fails is reported and the others are still done; "
        "the exit code is then 1. Ctrl-C stops the batch (exit 130) without leaving a partial file.";
    definition.Options = {
        {"out-dir", "DIR", "directory for the results (created when missing)"},
    };
    for (OptionSpec &o : AreaOptions("the processing of each image")) definition.Options.push_back(o);
    for (OptionSpec &o :
         OutputOptions(true, "write each result over its input file instead of into --out-dir"))
        definition.Options.push_back(o);
    definition.MinPositional = 2;
    definition.MaxPositional = SIZE_MAX;
    definition.ExitCodes = {0, 1, 2, 3, 4, 5, 130};
    return {definition, RunApplyPreset};
}

}  // namespace tool
