/*
 * Carries a command from parsed arguments to written files: it defines the shared options, checks
 * the request, holds the picture while it is processed and writes the result. PrepareSingleJob
 * settles paths, format and encoding without touching pixels; WorkImage keeps an 8-bit working
 * copy beside optional deeper samples and a set-aside fourth channel; FinishSingleJob joins these
 * and writes them. The order inside FinishSingleJob matters, because WorkImage changes state when
 * its result is taken and because outputs are committed only after all of them have been written.
 * Most refusals go through Fail with an exit code that tells usage, library and cancellation
 * errors apart.
 */
#include "Session.h"

#include <cstdio>
#include <utility>

#include "OutputFile.h"
#include "Progress.h"
#include "ToolError.h"
#include "WideCorrection.h"

namespace tool {

std::string StatusText(int32_t status) {
    return "status " + std::to_string(status) + " (" + TTRGetStatusText(status) + ")";
}

// Cancellation gets its own exit code, so that an interrupted run is not reported as a refusal by
// the library.
void CheckStatus(int32_t status, const std::string &what) {
    if (status == TTR_OK) return;
    if (status == TTR_CANCELLED) Fail(Exit::Cancelled, "cancelled; no output written");
    Fail(Exit::Library, "library refused " + what + ": " + StatusText(status));
}

// An option with an empty value name is a flag; the others take a value. The defaults named in the
// help texts are set elsewhere, for instance "16" for depth in ReadOptionsFrom, so both places
// have to change together.
std::vector<OptionSpec> OutputOptions(bool inPlace, const std::string &inPlaceHelp) {
    std::vector<OptionSpec> options = {
        {"force", "", "replace an existing output file"},
    };
    if (inPlace) options.push_back({"in-place", "", inPlaceHelp});
    options.push_back({"quiet", "", "no progress bar and no summary line"});
    options.push_back({"alpha", "keep|process",
                       "keep (default): the fourth byte of 4-byte images (alpha) is set aside and put back "
                       "unchanged; process: it is processed like the colour bytes"});
    options.push_back(
        {"depth", "8|16",
         "16 (default): a 16-bit PNG or TIFF input (or a 10- or 12-bit AVIF or HEIC) is corrected at "
         "16 bits (measured on its 8-bit copy, the tables interpolated) and written at 16 bits to a PNG "
         "or TIFF output; 8: it is reduced to 8 bits first, as the layer operations need"});
    options.push_back({"quality", "1..100", "JPEG, lossy WebP, AVIF and HEIC output quality (default 92)"});
    options.push_back({"png-level", "0..9",
                       "PNG output zlib level (default 3; 6 is libpng's default, 9 the smallest files, 0 "
                       "stores the filtered rows uncompressed)"});
    options.push_back(
        {"lossless", "",
         "WebP, AVIF and HEIC outputs compressed without loss (they give back the exact bytes); "
         "PNG, TIFF and BMP always are, JPEG cannot be"});
    options.push_back({"strip", "",
                       "leave the input's ICC profile, EXIF and XMP out of the output (by default they are "
                       "carried into every output but BMP; the EXIF orientation is carried, not applied)"});
    options.push_back(AcceptDamagedOption());
    options.push_back(MaxPixelsOption());
    // Raises SIGINT from the N-th progress report, so that tests can check
    // that an interrupted run leaves no output behind.
    options.push_back({"test-interrupt-at", "N", "testing aid", false, true});
    // Draws the bar from the first progress report, however fast the job.
    options.push_back({"test-bar-at-once", "", "testing aid", false, true});
    return options;
}

std::vector<OptionSpec> PresetOption() {
    return {{"save-preset", "FILE", "also save the processing as a preset file for 'tintora apply-preset'"}};
}

void ConfigureProgressFromArgs(const ParsedArgs &args) {
    // The accepted range starts at 1 because ConfigureProgress takes 0 to mean that no interrupt
    // is raised.
    const long interruptAt = args.Has("test-interrupt-at")
                                 ? ParseInt("test-interrupt-at", args.Get("test-interrupt-at"), 1, INT32_MAX)
                                 : 0;
    ConfigureProgress(!args.Has("quiet"), interruptAt);
    if (args.Has("test-bar-at-once")) SetBarDelay(std::chrono::milliseconds(0));
}

OptionSpec AcceptDamagedOption() {
    return {
        "accept-damaged", "",
        "take a damaged PNG, JPEG, TIFF or WebP input (cut short, bad checksum, corrupt data) as far as it "
        "decodes, with a warning, instead of refusing it"};
}

void BeginReading(const std::string &label) {
    // BeginProgress has to come first: it restarts the clock and resets the range to the whole
    // bar, which would undo the stage set on the next line. Reading then fills the bar up to
    // kCorrectingStage only.
    BeginProgress(label);
    BeginStage(0.0, kCorrectingStage, label);
}

OptionSpec MaxPixelsOption() {
    return {"max-pixels", "N",
            "refuse an input picture of more than N pixels before decoding it (default " +
                std::to_string(kDefaultMaxPixels) + ", 16384 x 16384)"};
}

ReadOptions ReadOptionsFrom(const ParsedArgs &args) {
    ReadOptions options;
    if (args.Has("max-pixels"))
        options.MaxPixels = ParseInt("max-pixels", args.Get("max-pixels"), 1, INT32_MAX);
    // KeepGoing draws the bar and answers false once a signal has arrived, which lets a signal
    // reach the reader through its progress reports.
    options.Progress = KeepGoing;
    options.AcceptDamaged = args.Has("accept-damaged");
    options.Quiet = args.Has("quiet");
    const std::string depth = args.Get("depth", "16");
    // Checked here because anything other than "16" would otherwise quietly count as 8 in the
    // comparison below.
    if (depth != "8" && depth != "16") Fail(Exit::Usage, "--depth '" + depth + "': expected 8 or 16");
    options.KeepWide = depth == "16";
    return options;
}

// Takes the picture over. The metadata and deep samples are moved out first, while the 8-bit
// pixels stay in the argument until the body decides whether to split them. With "keep" and four
// channels, processing sees only the colour part and the fourth bytes wait in fourth_ until
// Result(); otherwise the pixels are taken as they are, a fourth channel included.
WorkImage::WorkImage(LoadedImage loaded, const std::string &alphaMode)
    : reduced_(loaded.ReducedFrom16), meta_(std::move(loaded.Meta)), wide_(std::move(loaded.Wide)) {
    if (alphaMode != "keep" && alphaMode != "process")
        Fail(Exit::Usage, "--alpha '" + alphaMode + "': expected keep or process");
    if (loaded.Pixels.Channels == 4 && alphaMode == "keep") {
        work_ = ColourPart(loaded.Pixels);
        fourth_ = FourthBytes(loaded.Pixels);
        split_ = true;
    } else {
        work_ = std::move(loaded.Pixels);
    }
}

// Puts the fourth bytes back on the first call and returns the same image on later ones. Call it
// only after processing and after FinishWide, which reads split_ to learn whether the fourth
// sample must be left alone.
const Image &WorkImage::Result() {
    if (split_) {
        work_ = Recombine(work_, fourth_);
        // Swapping with an empty vector releases the memory, which clear() would not have to do.
        std::vector<uint8_t>().swap(fourth_);
        split_ = false;
    }
    return work_;
}

void WorkImage::RequireEightBits(const std::string &input, const std::string &operation) const {
    if (Wide())
        Fail(Exit::Usage, "'" + input + "' has samples deeper than 8 bits, and " + operation +
                              " works at 8 bits only; give --depth 8 to reduce the picture to 8 bits first");
}

// Repeats on the deep samples the correction already made on the 8-bit copy, using what the
// library has stored from it. It therefore has to follow that correction, before another one
// replaces the stored result. Any other kind of operation is refused, and a picture without deep
// samples returns at once.
void WorkImage::FinishWide(uint32_t kind, const TClipArea *area, const std::string &input) {
    if (!Wide()) return;
    if (kind != ioColorCorrection) RequireEightBits(input, "this operation");
    // With the fourth sample set aside on the 8-bit copy, it stays as read here too.
    const int32_t processed = split_ ? 3 : wide_.Channels;
    if (!ApplyStoredCorrection(wide_, processed, area))
        Fail(Exit::Library, "no colour correction is stored for the 16-bit samples");
}

// The returned options point at this object's deep samples, so the WorkImage has to outlive their
// use. For formats other than PNG and TIFF the pointer is not set here, and the encoder works from
// the 8-bit image.
EncodeOptions WorkImage::ForOutput(const EncodeOptions &options, FileFormat format) const {
    EncodeOptions out = options;
    if (Wide() && (format == FileFormat::Png || format == FileFormat::Tiff)) out.Wide = &wide_;
    return out;
}

void RequireInside(const std::string &option, const TRect &rect, int32_t width, int32_t height) {
    // Right and bottom edges are exclusive, so merely touching the image is not enough: in a
    // 100x80 image, 100,0,120,10 and -10,0,0,10 are refused, while 99,0,120,10 overlaps by one
    // column and passes.
    if (rect.Right <= 0 || rect.Bottom <= 0 || rect.Left >= width || rect.Top >= height)
        Fail(Exit::Usage, "--" + option + " " + std::to_string(rect.Left) + "," + std::to_string(rect.Top) +
                              "," + std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) +
                              " lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                              " image");
}

std::vector<OptionSpec> SampleOptions() {
    return {
        {"sample", "L,T,R,B[:TOL]",
         "a sample rectangle whose colours define the layer; TOL widens its colour range in percent", true},
        {"tolerance", "PERCENT", "tolerance of samples given without :TOL (0..100, default 10)"},
    };
}

std::vector<TSampleArea> ParseSamples(const ParsedArgs &args, const TImageInfo &info) {
    const int32_t defaultTolerance =
        args.Has("tolerance") ? ParseInt("tolerance", args.Get("tolerance"), 0, 100) : 10;
    std::vector<TSampleArea> samples;
    for (const std::string &text : args.All("sample")) {
        const size_t colon = text.find(':');
        // "0,0,40,30:25" gives the rectangle 0,0,40,30 and tolerance 25. Without a colon, find
        // returns npos, substr keeps the whole text and the default tolerance applies.
        const TRect rect = ParseRect("sample", text.substr(0, colon));
        RequireInside("sample", rect, info.Width, info.Height);
        TSampleArea sample{};
        SetAreaRect(sample, rect);
        sample.Region = nullptr;
        sample.Image = info;
        sample.Tolerance = colon == std::string::npos ? defaultTolerance
                                                      : ParseInt("sample", text.substr(colon + 1), 0, 100);
        samples.push_back(sample);
    }
    if (samples.empty()) Fail(Exit::Usage, "at least one --sample rectangle is needed");
    return samples;
}

// Checks all it can before any picture is decoded, so that a wrong name or option fails before the
// long work. The format has to be known before EncodeOptionsFrom, which tests --lossless against
// it.
SingleJob PrepareSingleJob(const ParsedArgs &args) {
    SingleJob job;
    const auto &pos = args.Positional();
    job.Force = args.Has("force");
    job.InPlace = args.Has("in-place");
    job.Quiet = args.Has("quiet");
    job.Strip = args.Has("strip");
    job.Input = pos.at(0);
    // A second path wins over --in-place, which supplies the output only when that path is
    // missing.
    if (pos.size() >= 2) {
        job.Output = pos[1];
    } else if (job.InPlace) {
        job.Output = job.Input;
    } else {
        Fail(Exit::Usage, "missing OUT (or give --in-place to write over IN)");
    }
    if (!FormatFromName(job.Output, job.OutputFormat))
        Fail(Exit::Usage, "cannot tell the format of '" + job.Output + "' (use " + KnownExtensions() + ")");
    if (!FormatBuilt(job.OutputFormat))
        Fail(Exit::Usage, std::string("this tintora was built without ") + FormatName(job.OutputFormat) +
                              " support; '" + job.Output + "' cannot be written");
    job.Encoding = EncodeOptionsFrom(args, &job.OutputFormat);
    CheckOutputAllowed(job.Output, {job.Input}, job.Force, job.InPlace);
    if (args.Has("save-preset")) {
        job.PresetPath = args.Get("save-preset");
        // The in-place argument is false here whatever the user gave, since a preset is not meant
        // to replace the picture it came from.
        CheckOutputAllowed(job.PresetPath, {job.Input}, job.Force, false);
        // Compares file identities rather than the texts, as two different paths can name one
        // file.
        if (FileIdentity(job.PresetPath) == FileIdentity(job.Output))
            Fail(Exit::Usage,
                 "--save-preset '" + job.PresetPath + "' is the output file '" + job.Output + "'");
    }
    return job;
}

EncodeOptions EncodeOptionsFrom(const ParsedArgs &args, const FileFormat *format) {
    EncodeOptions options;
    if (args.Has("quality")) options.Quality = ParseInt("quality", args.Get("quality"), 1, 100);
    if (args.Has("png-level")) options.PngLevel = ParseInt("png-level", args.Get("png-level"), 0, 9);
    options.Lossless = args.Has("lossless");
    // A null format means the output format is not known to the caller, and this check is then
    // skipped.
    if (options.Lossless && format != nullptr && *format == FileFormat::Jpeg)
        Fail(Exit::Usage, "--lossless: JPEG has no lossless mode (use .png, .tif, .webp, .avif or .heic)");
    return options;
}

void EncodeInto(PendingOutput &output, const Image &image, FileFormat format, const EncodeOptions &options,
                const Metadata &meta, double from) {
    const std::string label = std::string("writing ") + FormatName(format);
    // A positive start continues the bar of a job already begun with BeginReading; zero means
    // writing is the whole job and gets a bar and clock of its own.
    if (from > 0.0)
        BeginStage(from, 1.0, label);
    else
        BeginProgress(label);
    const bool done = output.WriteWith(
        [&](ByteSink &sink) { return EncodeImage(image, format, options, meta, sink, KeepGoing); });
    // The bar is erased before any failure is reported, so the message does not land on the bar's
    // line.
    EndProgress();
    if (!done) Fail(Exit::Cancelled, "cancelled; no output written");
}

void FinishSingleJob(const SingleJob &job, WorkImage &work, std::optional<uint32_t> presetKind,
                     const TClipArea *area) {
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    // Must precede Result(), which clears the split and would let the fourth sample be processed
    // as well. With no preset kind, ioLayerColorize stands in; as it is not ioColorCorrection,
    // FinishWide refuses the deep picture.
    if (work.Wide()) work.FinishWide(presetKind.value_or(ioLayerColorize), area, job.Input);
    const Image &result = work.Result();
    const bool overwritesInput = SameFile(job.Output, job.Input);
    // Writing over the input counts as permission to replace it, because PrepareSingleJob has
    // already checked the paths against --force and --in-place.
    PendingOutput image(job.Output, job.Force || overwritesInput);
    EncodeInto(image, result, job.OutputFormat, work.ForOutput(job.Encoding, job.OutputFormat),
               job.Strip ? Metadata{} : work.Meta(), kWritingStage);
    std::optional<PendingOutput> preset;
    if (presetKind && !job.PresetPath.empty()) {
        preset.emplace(job.PresetPath, job.Force);
        // The preset goes to its temporary path while the image is still uncommitted, so a failed
        // save ends the job before either output is put in place.
        CheckStatus(TTRSaveLastProcessing(preset->TempPath().c_str(), *presetKind),
                    "to save the preset '" + job.PresetPath + "'");
    }
    // The last point at which a signal cancels the job; once the commits begin, the flag is not
    // looked at again.
    if (Interrupted()) Fail(Exit::Cancelled, "cancelled; no output written");
    image.Commit();
    if (preset) preset->Commit();
    if (!job.Quiet) {
        if (work.Wide() && job.OutputFormat != FileFormat::Png && job.OutputFormat != FileFormat::Tiff)
            std::fprintf(
                stderr,
                "tintora: note: '%s' was written at 8 bits (16-bit samples go to PNG and TIFF outputs "
                "only)\n",
                job.Output.c_str());
        if (job.OutputFormat == FileFormat::Jpeg && result.Channels == 4)
            std::fprintf(stderr, "tintora: note: JPEG has no fourth channel; it was left out of '%s'\n",
                         job.Output.c_str());
        std::printf("wrote %s\n", job.Output.c_str());
        if (preset) std::printf("saved preset %s\n", job.PresetPath.c_str());
    }
}

}  // namespace tool
