// What every image command shares: the output options, reading the input,
// setting the fourth byte aside, calling the library, and writing outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ImageFile.h"
#include "tintora.h"

namespace tool {

// What a command that reads one picture and writes one can end with.
inline const std::vector<int> kImageCommandExitCodes = {0, 2, 3, 4, 5, 130};

// The text of a library status value, as in "status 2 (out of memory)".
std::string StatusText(int32_t status);
// Status 3 becomes a cancellation; any other non-zero status a library error.
void CheckStatus(int32_t status, const std::string &what);

// --force, --in-place, --quiet, --alpha, --quality, --png-level, --lossless and the hidden testing aid.
std::vector<OptionSpec> OutputOptions(bool inPlace, const std::string &inPlaceHelp =
                                                        "write the result over the input file "
                                                        "(OUT may be left out)");
std::vector<OptionSpec> PresetOption();
// Applies --quiet and the testing aid to the progress bar.
void ConfigureProgressFromArgs(const ParsedArgs &args);
// --accept-damaged, for every command that reads pictures.
OptionSpec AcceptDamagedOption();
// --max-pixels, beside it.
OptionSpec MaxPixelsOption();
// --accept-damaged, --max-pixels and --quiet as reading options.
// --depth 8 reads a 16-bit PNG or TIFF as its 8-bit copy.
ReadOptions ReadOptionsFrom(const ParsedArgs &args);

// An image prepared for the library. With --alpha keep (the default) a 4-byte
// image is handed over as its 3 colour bytes and the fourth bytes are put
// back afterwards; with --alpha process all four bytes are processed.
class WorkImage {
public:
    WorkImage(LoadedImage loaded, const std::string &alphaMode);
    Image &Pixels() { return work_; }
    TImageInfo Info() { return work_.Info(); }
    bool ReducedFrom16() const { return reduced_; }
    const Metadata &Meta() const { return meta_; }
    // Whether the 16-bit samples of the input are kept (--depth 16, the
    // default, for a 16-bit PNG or TIFF).
    bool Wide() const { return !wide_.Empty(); }
    // Refuses 16-bit samples for the operations that only work at 8 bits.
    void RequireEightBits(const std::string &input, const std::string &operation) const;
    // Carries the operation of kind just stored by the library to the 16-bit
    // samples: the colour correction by its tables and gamma step, confined
    // to area as on the 8-bit copy; any other kind is refused.
    void FinishWide(uint32_t kind, const TClipArea *area, const std::string &input);
    // The encoding options with the 16-bit samples to write, when the format
    // holds them (PNG, TIFF).
    EncodeOptions ForOutput(const EncodeOptions &options, FileFormat format) const;
    // The image to write: the processed bytes with any fourth bytes restored
    // (without a copy when there were none). Ends the work on Pixels().
    const Image &Result();

private:
    Image work_;
    std::vector<uint8_t> fourth_;
    bool split_ = false;
    bool reduced_;
    Metadata meta_;
    WideImage wide_;
};

// Refuses a rectangle that lies wholly outside the image; one that reaches
// past an edge is clipped by the library.
void RequireInside(const std::string &option, const TRect &rect, int32_t width, int32_t height);

// "L,T,R,B[:TOL]" sample rectangles, all taken from info's image.
std::vector<TSampleArea> ParseSamples(const ParsedArgs &args, const TImageInfo &info);
std::vector<OptionSpec> SampleOptions();

// One input file and one output (or the input itself with --in-place).
struct SingleJob {
    std::string Input;
    std::string Output;
    FileFormat OutputFormat = FileFormat::Png;
    std::string PresetPath;  // empty: no --save-preset
    bool Force = false;
    bool InPlace = false;
    bool Quiet = false;
    bool Strip = false;  // --strip: no metadata in the output
    EncodeOptions Encoding;
};

// --quality, --png-level and --lossless; --lossless is refused for a JPEG output (format,
// when known), which has no lossless mode.
EncodeOptions EncodeOptionsFrom(const ParsedArgs &args, const FileFormat *format);

// Reads positional IN [OUT] and the output options, and checks before any
// work that the outputs may be written.
SingleJob PrepareSingleJob(const ParsedArgs &args);

// Writes the result image and, when asked, the processing of presetKind, each
// to a temporary file first; both are moved into place only when both are
// complete.
// The input's metadata goes with the result unless job.Strip.
// 16-bit samples get the operation of presetKind through WorkImage::FinishWide.
void FinishSingleJob(const SingleJob &job, WorkImage &work, std::optional<uint32_t> presetKind,
                     const TClipArea *area = nullptr);

class PendingOutput;
// Encodes an image into an output as it goes; on interruption throws the
// cancellation. The encoding fills the current bar from `from` on (0: a bar
// of its own).
void EncodeInto(PendingOutput &output, const Image &image, FileFormat format, const EncodeOptions &options,
                const Metadata &meta, double from = 0.0);
// Where the correcting and the writing stages start on a single file's bar.
constexpr double kCorrectingStage = 0.3;
constexpr double kWritingStage = 0.55;
// Starts a file's bar with its reading stage (label: what the bar names).
void BeginReading(const std::string &label = "reading");

}  // namespace tool
