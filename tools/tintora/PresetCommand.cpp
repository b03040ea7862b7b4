// apply-preset: a saved processing applied to any number of files.
//
// The preset is loaded with TTRLoadLastProcessing and run with
// TTRDoRepeatedImageOperation rather than through TTRSetPresetFile and
// TTRApplyPresetCorrection: the repeat export takes any 3- or 4-byte image in
// its own layout, reports progress (so Ctrl-C can cancel it) and accepts a
// confining area, while the preset export needs a packed 24-bit bottom-up
// bitmap and runs without a progress callback.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Batch.h"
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

// A processing file's JPEG-filter pass count: the int32 after the 17-byte header.
constexpr size_t kPresetPassesAt = 17;

// One file: read, repeat the stored processing, write. Failures are thrown.
void ApplyToFile(uint32_t kind, const FileTask &task, const BatchOptions &o) {
    BatchFile file = ReadBatchFile(task, o);
    WorkImage &work = file.Work;
    if (kind != ioColorCorrection) work.RequireEightBits(task.Input, "the preset's layer operation");
    const ConfinedArea area(o.Area, work.Pixels().Width, work.Pixels().Height);
    TRepeatParams params{};
    params.Size = sizeof params;
    params.Image = work.Info();
    params.DestBits = params.Image.Bits;
    params.Area = area.Get();
    BeginStage(kCorrectingStage, kWritingStage, BaseName(task.Input));
    const int32_t status = TTRDoRepeatedImageOperation(kind, &params, ProgressCallback);
    if (status != TTR_OK) EndProgress();
    CheckStatus(status, "the preset");
    WriteBatchFile(task, file, o, kind, area.Get());
}

// The preset is read once (it may come through a pipe) and the library loads
// a private copy of those bytes, so that what is checked here is what runs.
uint32_t LoadPreset(const std::string &preset, int32_t mostPasses) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(preset, bytes, error))
        Fail(Exit::Input, "cannot read preset '" + preset + "': " + error);
    const char *tmp = std::getenv("TMPDIR");
    std::string copy = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tintora-preset-XXXXXX";
    const int fd = mkstemp(copy.data());
    if (fd < 0)
        Fail(Exit::Input,
             "cannot read preset '" + preset + "': no copy in '" + copy + "': " + std::strerror(errno));
    RegisterTempFile(copy);
    bool copied = WriteAll(fd, bytes.data(), bytes.size());
    int copyError = copied ? 0 : errno;
    if (close(fd) != 0 && copied) {
        copied = false;
        copyError = errno;
    }
    uint32_t kind = 0;
    const int32_t status = copied ? TTRLoadLastProcessing(copy.c_str(), &kind) : TTR_OK;
    unlink(copy.c_str());
    UnregisterTempFile(copy);
    if (!copied)
        Fail(Exit::Input,
             "cannot read preset '" + preset + "': no copy in '" + copy + "': " + std::strerror(copyError));
    CheckStatus(status, "the preset '" + preset + "'");
    // A JPEG filter repeats its search once per stored pass: a count from a
    // foreign file could keep the batch busy for ever.
    if (kind == ioLayerJpegFilter && bytes.size() >= kPresetPassesAt + 4) {
        const uint8_t *p = bytes.data() + kPresetPassesAt;
        const int32_t passes =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        if (passes > mostPasses)
            Fail(Exit::Input, "preset '" + preset + "' asks for " + std::to_string(passes) +
                                  " passes of the JPEG filter; more than " + std::to_string(mostPasses) +
                                  " are refused (--max-passes N allows up to N)");
    }
    return kind;
}

int RunApplyPreset(const ParsedArgs &args) {
    ConfigureProgressFromArgs(args);
    const BatchOptions o = ParseBatchOptions(args);

    const int32_t mostPasses =
        args.Has("max-passes") ? ParseInt("max-passes", args.Get("max-passes"), 1, INT32_MAX) : kMostPasses;

    const std::vector<std::string> &pos = args.Positional();
    const std::string &preset = pos[0];
    const uint32_t kind = LoadPreset(preset, mostPasses);

    if (!o.Quiet)
        std::printf("preset %s: %s\n", preset.c_str(), kind < 6 ? kKindNames[kind] : "unknown kind");

    const std::vector<FileTask> tasks = PlanBatch({pos.begin() + 1, pos.end()}, {preset}, o);
    PrepareOutDir(o);
    return RunBatchFiles(tasks, o, [kind, &o](const FileTask &task) { ApplyToFile(kind, task, o); });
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
    definition.Options = BatchOptionSpecs();
    definition.Options.insert(
        definition.Options.begin() + 1,
        {"max-passes", "N",
         "refuse a jpeg-filter preset of more than N passes (default " + std::to_string(kMostPasses) +
             ", the most jpeg-filter --passes takes): each pass searches the whole picture"});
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
