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
    if (error != nullptr && bytes > 0) std::snprintf(error, bytes, "%s", message.c_str());
}

// A private directory for the picture's two files, removed with them.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tintora-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail(Exit::Output, "cannot create a scratch directory");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        unlink(File("in.png").c_str());
        unlink(File("out.png").c_str());
        rmdir(path_.c_str());
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    std::string File(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The command's own run, on a PNG of the picture: the same reading,
// measuring, correcting and writing as on the command line.
void Correct(uint8_t *rgb, int32_t width, int32_t height, int32_t channels, int32_t stride,
             const std::vector<std::string> &options) {
    if (rgb == nullptr || (channels != 3 && channels != 4) || stride < width * channels)
        Fail(Exit::Usage, "the picture must be 3 or 4 bytes a pixel, rows at least that long");
    Image image;
    if (!image.Allocate(width, height, channels)) Fail(Exit::Input, "the picture is empty or too large");
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = rgb + static_cast<ptrdiff_t>(y) * stride;
        uint8_t *to = image.Row(y);
        for (int32_t x = 0; x < width * channels; x += channels) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            if (channels == 4) to[x + 3] = from[x + 3];
        }
    }
    const ScratchDirectory scratch;
    std::vector<uint8_t> png;
    EncodeImage(image, FileFormat::Png, {}, {}, png, nullptr);
    FILE *f = std::fopen(scratch.File("in.png").c_str(), "wb");
    if (f == nullptr) Fail(Exit::Output, "cannot write the scratch picture");
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0 || !written) Fail(Exit::Output, "cannot write the scratch picture");
    std::vector<std::string> args = {scratch.File("in.png"), scratch.File("out.png"), "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    for (const Command &c : AllCommands())
        if (c.Definition.Name == "correct") c.Run(ParseArgs(c.Definition, args));
    const Image result = ReadImageFile(scratch.File("out.png")).Pixels;
    if (result.Width != width || result.Height != height || result.Channels != channels)
        Fail(Exit::Input, "the corrected picture changed its geometry");
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = result.Row(y);
        uint8_t *to = rgb + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < width * channels; x += channels) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            if (channels == 4) to[x + 3] = from[x + 3];
        }
    }
}

}  // namespace

}  // namespace tool

extern "C" int tintora_tool_correct(uint8_t *rgb, int32_t width, int32_t height, int32_t channels,
                                    int32_t stride, const char *const *options, int32_t count, char *error,
                                    size_t errorBytes) {
    tool::Tell(error, errorBytes, "");
    try {
        std::vector<std::string> words;
        words.reserve(count > 0 ? static_cast<size_t>(count) : 0);
        for (int32_t i = 0; i < count; ++i) words.emplace_back(options[i] != nullptr ? options[i] : "");
        tool::Correct(rgb, width, height, channels, stride, words);
        return 0;
    } catch (const tool::ToolError &e) {
        tool::Tell(error, errorBytes, e.what());
        return static_cast<int>(e.Code());
    } catch (const std::bad_alloc &) {
        tool::Tell(error, errorBytes, "out of memory");
        return static_cast<int>(tool::Exit::Input);
    }
}
