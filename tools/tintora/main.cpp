// tintora: the command-line face of the colour-correction library, one
// subcommand per job. The library is driven only through its exports.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "Progress.h"
#include "ToolError.h"
#include "tintora.h"

namespace tool {

namespace {

// The tool's own version is the one it was built as; the library's is asked
// of the library actually loaded, which may come from another build.
#ifdef TINTORA_VERSION_STRING
const char *kVersion = TINTORA_VERSION_STRING;
#else
const char *kVersion = "unknown";
#endif

// Goes to stderr because it accompanies a usage error; help that was asked for goes to stdout.
void PrintShortUsage() {
    std::fputs(
        "Usage: tintora COMMAND [arguments] [options]\n"
        "       tintora --help | --version\n"
        "Commands:",
        stderr);
    for (const Command &c : AllCommands()) std::fprintf(stderr, " %s", c.Definition.Name.c_str());
    std::fputs("\n'tintora --help' describes them.\n", stderr);
}

void PrintMainHelp() {
    std::printf(
        "Usage: tintora COMMAND [arguments] [options]\n\n"
        "Colour correction of PNG, JPEG, BMP, TIFF, WebP, AVIF and HEIC files.\n\nCommands:\n");
    for (const Command &c : AllCommands()) {
        // Names are padded to 14 columns so that the descriptions line up; a longer name pushes
        // its own description to the right.
        std::printf("  %-14s %s\n", c.Definition.Name.c_str(), c.Definition.Brief.c_str());
    }
    // All the text up to the arguments is one printf format, so a literal percent sign added to it
    // must be doubled. The exit codes come in through the final %s.
    std::printf(
        "\n'tintora COMMAND --help' describes a command and every option.\n\n"
        "Files: the input format is recognised from the file's contents, the output format from its name "
        "(.png, .jpg/.jpeg, .bmp, .tif/.tiff, .webp, .avif, .heic/.heif).\n"
        "  PNG: 8-bit RGB and RGBA; grayscale and palette images are converted to RGB (with alpha when\n"
        "       they have transparency); 16-bit images stay 16-bit (--depth 8 reduces them).\n"
        "       Written at zlib level 3 (--png-level 0..9).\n"
        "  JPEG: RGB and grayscale (read as RGB); CMYK is refused; written without a fourth channel.\n"
        "  BMP: 24 and 32 bits per pixel, uncompressed (32-bit bit fields in blue-green-red order\n"
        "       accepted), bottom-up or top-down; every header field is checked. Written bottom-up.\n"
        "  TIFF: 8- and 16-bit RGB and grayscale, and every layout libtiff reads as RGBA (first page);\n"
        "        written 8- or 16-bit, Deflate-compressed. Carries the ICC profile, XMP and the EXIF\n"
        "        orientation.\n"
        "  16 bits: a 16-bit PNG or TIFF is measured on its 8-bit copy and the correction's tables are\n"
        "        interpolated at every sample; the layer operations need --depth 8.\n"
        "  WebP: lossy (--quality) or --lossless; animations are refused.\n"
        "  AVIF, HEIC: lossy (--quality, 4:2:0) or --lossless (4:4:4, exact), written at 8 bits;\n"
        "        10- and 12-bit pictures are read at 16 bits (--depth 8 reduces them).\n"
        "Outputs are written to a new file in the same directory and renamed into place when complete;\n"
        "an existing file is replaced only with --force, the input only with --in-place. A progress bar\n"
        "is drawn on stderr when it is a terminal (--quiet turns it off). Ctrl-C cancels cleanly.\n\n"
        "Exit codes (each command's --help lists its own):\n%s",
        ExitCodeText({0, 1, 2, 3, 4, 5, 130}).c_str());
}

// Picks the action from the first argument and returns the process exit code. The version and help
// words are tested before the command table, so a command with one of those names could not be
// reached. Errors leave through Fail, not through a return value.
int Main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintShortUsage();
        return static_cast<int>(Exit::Usage);
    }
    const std::string name = args[0];
    if (name == "--version" || name == "-V") {
        std::printf("tintora %s (library %s)\n", kVersion, TTRGetLibraryVersion());
        return 0;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        // "help NAME" prints that command's help, the same text as "NAME --help". Plain "help",
        // and "--help" or "-h" whatever follows them, fall to the general help below.
        if (name == "help" && args.size() > 1) {
            for (const Command &c : AllCommands())
                if (c.Definition.Name == args[1]) {
                    std::fputs(HelpText(c.Definition).c_str(), stdout);
                    return 0;
                }
            // Reached only when no command matched. Fail must not return, or the general help
            // would be printed and the exit code would be 0.
            Fail(Exit::Usage, "unknown command '" + args[1] + "' (see 'tintora --help')");
        }
        PrintMainHelp();
        return 0;
    }
    for (const Command &c : AllCommands()) {
        if (c.Definition.Name != name) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // Help is looked for before ParseArgs runs, so it is shown even when the other arguments
        // would not parse.
        for (const std::string &a : rest) {
            // After "--" a word such as "--help" is no longer taken as a request for help: "NAME
            // -- --help" goes on to ParseArgs whole, with the "--" still in it.
            if (a == "--") break;
            if (a == "--help" || a == "-h") {
                std::fputs(HelpText(c.Definition).c_str(), stdout);
                return 0;
            }
        }
        return c.Run(ParseArgs(c.Definition, rest));
    }
    // No return follows, so this too relies on Fail not returning.
    Fail(Exit::Usage, "unknown command '" + name + "' (see 'tintora --help')");
}

}  // namespace

}  // namespace tool

int main(int argc, char **argv) {
    // Installed before any command runs, so that an interrupt is handled from the start of the
    // work.
    tool::InstallInterruptHandler();
    try {
        return tool::Main(argc, argv);
    } catch (const tool::ToolError &e) {
        // stdout may be buffered; flushing it first puts what was already printed ahead of the
        // error message when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tintora: %s\n", e.what());
        return static_cast<int>(e.Code());
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "tintora: out of memory\n");
        // Running out of memory has no exit code of its own here and shares the one for input
        // errors.
        return static_cast<int>(tool::Exit::Input);
    }
}
