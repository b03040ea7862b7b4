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

namespace tool {

namespace {

const char *kExitCodes =
    "Exit codes:\n"
    "  0    success\n"
    "  1    apply-preset: at least one file failed (the others were done)\n"
    "  2    bad command line\n"
    "  3    an input cannot be read or is not a supported image\n"
    "  4    an output cannot be written, exists without --force, or is the input without --in-place\n"
    "  5    the library refused the operation (the message names the status value)\n"
    "  130  cancelled by Ctrl-C; no partial output is left\n";

void PrintMainHelp() {
    std::printf(
        "Usage: tintora COMMAND [arguments] [options]\n\n"
        "Colour correction of PNG, JPEG and BMP files.\n\nCommands:\n");
    for (const Command &c : AllCommands()) {
        std::printf("  %-14s %s\n", c.Definition.Name.c_str(), c.Definition.Brief.c_str());
    }
    std::printf(
        "\n'tintora COMMAND --help' describes a command and every option.\n\n"
        "Files: the input format is recognised from the file's contents, the output format from its name "
        "(.png, .jpg/.jpeg, .bmp).\n"
        "  PNG: 8-bit RGB and RGBA; grayscale and palette images are converted to RGB (with alpha when\n"
        "       they have transparency); 16-bit images are reduced to 8 bits.\n"
        "  JPEG: RGB and grayscale (read as RGB); CMYK is refused; written without a fourth channel.\n"
        "  BMP: 24 and 32 bits per pixel, uncompressed (32-bit bit fields in blue-green-red order\n"
        "       accepted), bottom-up or top-down; every header field is checked. Written bottom-up.\n"
        "Outputs are written to a new file in the same directory and renamed into place when complete;\n"
        "an existing file is replaced only with --force, the input only with --in-place. A progress bar\n"
        "is drawn on stderr when it is a terminal (--quiet turns it off). Ctrl-C cancels cleanly.\n\n%s",
        kExitCodes);
}

int Main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintMainHelp();
        return static_cast<int>(Exit::Usage);
    }
    const std::string name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        if (name == "help" && args.size() > 1) {
            for (const Command &c : AllCommands())
                if (c.Definition.Name == args[1]) {
                    std::fputs(HelpText(c.Definition).c_str(), stdout);
                    return 0;
                }
            Fail(Exit::Usage, "unknown command '" + args[1] + "' (see 'tintora --help')");
        }
        PrintMainHelp();
        return 0;
    }
    for (const Command &c : AllCommands()) {
        if (c.Definition.Name != name) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        for (const std::string &a : rest) {
            if (a == "--") break;
            if (a == "--help" || a == "-h") {
                std::fputs(HelpText(c.Definition).c_str(), stdout);
                std::fputs("\n", stdout);
                std::fputs(kExitCodes, stdout);
                return 0;
            }
        }
        return c.Run(ParseArgs(c.Definition, rest));
    }
    Fail(Exit::Usage, "unknown command '" + name + "' (see 'tintora --help')");
}

}  // namespace

}  // namespace tool

int main(int argc, char **argv) {
    tool::InstallInterruptHandler();
    try {
        return tool::Main(argc, argv);
    } catch (const tool::ToolError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "tintora: %s\n", e.what());
        return static_cast<int>(e.Code());
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "tintora: out of memory\n");
        return static_cast<int>(tool::Exit::Input);
    }
}
