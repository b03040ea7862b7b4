/*
 * Corrects a picture in the caller's memory by running the tool's own "correct" command on a
 * temporary PNG. The two C entries go through Guarded, which turns the options into strings and
 * exceptions into exit codes, to Correct. That one copies the rows into an image, writes in.png,
 * runs the command and reads out.png. The caller's buffer is written only after the result has
 * passed its check, so a refusal or a failed command leaves the picture as it was.
 */
#include "InMemoryCorrect.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "ImageFile.h"
#include "ToolError.h"

namespace tool {

namespace {

void Tell(char *error, size_t bytes, const std::string &message) {
    // A null or zero-sized buffer means the caller wants no text. snprintf cuts a long message to
    // fit and still terminates it, and the "%s" keeps percent signs in the message from being read
    // as a format.
    if (error != nullptr && bytes > 0) std::snprintf(error, bytes, "%s", message.c_str());
}

// A private directory for the picture's two files, removed with them.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tintora-XXXXXX";
        // mkdtemp writes the unique name over the X's, so it needs a mutable buffer, and it makes
        // the directory accessible to this user only. If it fails, the exception leaves the
        // constructor and the destructor does not run.
        if (mkdtemp(pattern.data()) == nullptr) Fail(Exit::Output, "cannot create a scratch directory");
        path_ = pattern;
    }
    // rmdir removes only an empty directory, so the files go first. Results are ignored because
    // out.png may not exist when the command failed.
    ~ScratchDirectory() {
        unlink(File("in.png").c_str());
        unlink(File("out.png").c_str());
        rmdir(path_.c_str());
    }
    // A copy would delete the files when it went away, while the original still needed them.
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    std::string File(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The picture's samples into the tool's blue-green-red order and back.
template <class Sample>
void Swap(const Sample *from, Sample *to, int32_t samples, int32_t channels) {
    // Exchanging the outer samples undoes itself, so one function serves both directions: 10,20,30
    // becomes 30,20,10 and back. from and to must be different buffers; in place, to[x] would
    // overwrite the sample that to[x + 2] still has to read.
    for (int32_t x = 0; x < samples; x += channels) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
        if (channels == 4) to[x + 3] = from[x + 3];
    }
}

// The command's own run, on a PNG of the picture (16-bit for uint16_t
// samples): the same reading, measuring, correcting and writing as on the
// command line.
template <class Sample>
void Correct(Sample *rgb, int32_t width, int32_t height, int32_t channels, int32_t stride,
             const std::vector<std::string> &options) {
    constexpr bool kWide = sizeof(Sample) == 2;
    // stride counts samples. Dividing it avoids an overflow of width * channels and proves that
    // the product fits below: for width 100 and 3 channels, 299 / 3 = 99 is refused and 300
    // passes. A negative stride is refused too.
    if (rgb == nullptr || (channels != 3 && channels != 4) || width < 1 || stride / channels < width)
        Fail(Exit::Usage, "the picture must be 3 or 4 samples a pixel, rows at least that long");
    Image image;
    WideImage wide;
    const bool allocated =
        kWide ? wide.Allocate(width, height, channels) : image.Allocate(width, height, channels);
    if (!allocated) Fail(Exit::Input, "the picture is empty or too large");
    for (int32_t y = 0; y < height; ++y) {
        // Widened before multiplying, since large pictures pass 32 bits: row 40000 at stride 60000
        // starts at sample 2400000000.
        const Sample *from = rgb + static_cast<ptrdiff_t>(y) * stride;
        if constexpr (kWide)
            Swap(from, wide.Row(y), width * channels, channels);
        else
            Swap(from, image.Row(y), width * channels, channels);
    }
    EncodeOptions encoding;
    if constexpr (kWide) {
        // The encoder still takes an 8-bit image; encoding.Wide makes it write the 16-bit samples
        // instead, so wide has to live until EncodeImage returns.
        image = HighBytes(wide);
        encoding.Wide = &wide;
    }
    // Lives to the end of the function, so the files are removed after the result is read back,
    // and also when something below throws.
    const ScratchDirectory scratch;
    std::vector<uint8_t> png;
    EncodeImage(image, FileFormat::Png, encoding, {}, png, nullptr);
    FILE *f = std::fopen(scratch.File("in.png").c_str(), "wb");
    if (f == nullptr) Fail(Exit::Output, "cannot write the scratch picture");
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its own
    // result counts because buffered bytes may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !written) Fail(Exit::Output, "cannot write the scratch picture");
    std::vector<std::string> args = {scratch.File("in.png"), scratch.File("out.png"), "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    for (const Command &c : AllCommands())
        if (c.Definition.Name == "correct") c.Run(ParseArgs(c.Definition, args));
    ReadOptions reading;
    reading.KeepWide = kWide;
    const LoadedImage result = ReadImageFile(scratch.File("out.png"), reading);
    // The options may change the picture's shape, and the copy below relies on equal rows. The
    // last term wants 16-bit samples present for a 16-bit call and absent for an 8-bit one.
    const bool sameGeometry = result.Pixels.Width == width && result.Pixels.Height == height &&
                              result.Pixels.Channels == channels && result.Wide.Empty() != kWide;
    if (!sameGeometry) Fail(Exit::Input, "the corrected picture changed its geometry or depth");
    // Only width * channels samples of each row are written; padding up to stride keeps its
    // content.
    for (int32_t y = 0; y < height; ++y) {
        Sample *to = rgb + static_cast<ptrdiff_t>(y) * stride;
        if constexpr (kWide)
            Swap(result.Wide.Row(y), to, width * channels, channels);
        else
            Swap(result.Pixels.Row(y), to, width * channels, channels);
    }
}

// The C entries' wall: the tool's errors become its exit codes.
template <class Sample>
int Guarded(Sample *rgb, int32_t width, int32_t height, int32_t channels, int32_t stride,
            const char *const *options, int32_t count, char *error, size_t errorBytes) {
    // Cleared first, so that a successful call leaves an empty message.
    Tell(error, errorBytes, "");
    try {
        std::vector<std::string> words;
        words.reserve(count > 0 ? static_cast<size_t>(count) : 0);
        // A null entry becomes an empty word, and a count of zero or less gives no words at all.
        for (int32_t i = 0; i < count; ++i) words.emplace_back(options[i] != nullptr ? options[i] : "");
        Correct(rgb, width, height, channels, stride, words);
        return 0;
    } catch (const ToolError &e) {
        Tell(error, errorBytes, e.what());
        return static_cast<int>(e.Code());
    } catch (const std::bad_alloc &) {
        Tell(error, errorBytes, "out of memory");
        return static_cast<int>(Exit::Input);
    }
}

}  // namespace

}  // namespace tool

// The sample type picks the 8-bit path in Correct; one sample is one byte here, so stride is the
// same in both units.
extern "C" int tintora_tool_correct(uint8_t *rgb, int32_t width, int32_t height, int32_t channels,
                                    int32_t stride, const char *const *options, int32_t count, char *error,
                                    size_t errorBytes) {
    return tool::Guarded(rgb, width, height, channels, stride, options, count, error, errorBytes);
}

// uint16_t samples select the 16-bit path, which keeps full depth both in the scratch PNG and on
// the way back.
extern "C" int tintora_tool_correct16(uint16_t *rgb, int32_t width, int32_t height, int32_t channels,
                                      int32_t stride, const char *const *options, int32_t count, char *error,
                                      size_t errorBytes) {
    return tool::Guarded(rgb, width, height, channels, stride, options, count, error, errorBytes);
}
