// The command line: help for every command and option, and a clear message
// with the usage exit code for every kind of mistake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "ToolError.h"
#include "ToolRunner.h"
#include "tintora_version.h"

namespace tool::test {
namespace {

// Runs the tool through RunTool and checks exit codes and printed text, then calls ParseColour
// directly for the colour syntax. The help test walks AllCommands(), so what a command declares in
// its Definition is held against what its --help prints. The mistakes test drives a table of bad
// argument lists against one 6x4 picture painted by Gray and finally looks into the directory for
// stray outputs. The version test changes this process's environment for a single run and puts it
// back, since later tests in the process share it.
Rgba Gray(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 90};
}

TEST(CommandLine, HelpDescribesEveryCommandOptionAndExitCode) {
    const RunResult main = RunTool({"--help"});
    ASSERT_EQ(main.Exit, 0);
    for (const Command &c : AllCommands()) {
        // The blanks on both sides keep a name from being found inside a longer one: "  correct "
        // does not match within "  layer-correct ".
        EXPECT_NE(main.Out.find("  " + c.Definition.Name + " "), std::string::npos) << c.Definition.Name;
        const RunResult r = RunTool({c.Definition.Name, "--help"});
        ASSERT_EQ(r.Exit, 0) << c.Definition.Name;
        for (const OptionSpec &o : c.Definition.Options) {
            // A blank or a line end must follow the name, otherwise --area would be found in
            // --area-polygon. A hidden option must not be found in either form.
            const bool shown = r.Out.find("--" + o.Name + " ") != std::string::npos ||
                               r.Out.find("--" + o.Name + "\n") != std::string::npos;
            EXPECT_EQ(shown, !o.Hidden) << c.Definition.Name << " --" << o.Name;
        }
        // Exactly the exit codes the command can give.
        const std::string codes = r.Out.substr(r.Out.find("\nExit codes:\n"));
        // The searched text starts at the heading, whose closing newline serves the first code, so
        // "\n  0 " matches there too. Without the heading, find would give npos and substr would
        // throw. A code absent from this list goes unchecked, so a new exit code has to be added
        // here.
        for (int code : {0, 1, 2, 3, 4, 5, 130}) {
            const bool listed = std::find(c.Definition.ExitCodes.begin(), c.Definition.ExitCodes.end(),
                                          code) != c.Definition.ExitCodes.end();
            EXPECT_EQ(codes.find("\n  " + std::to_string(code) + " ") != std::string::npos, listed)
                << c.Definition.Name << " exit code " << code << "\n"
                << codes;
        }
    }
    EXPECT_NE(main.Out.find("16-bit images stay 16-bit (--depth 8 reduces them)"), std::string::npos);
}

// Two cases name the preset @/p.hvp, which is never written, and still expect the usage code: the
// clash of options has to be reported ahead of the unreadable preset.
TEST(CommandLine, MistakesGiveTheUsageExitCodeAndSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> Args;  // "@" stands for the test directory
        const char *Message;
    };
    // The areas at the int32 limits are well-formed, for instance 2147483646 to 2147483647 is one
    // pixel wide, so they must be refused for lying outside the picture. 2147483648 is one past
    // the range and must be refused as a number.
    const Case cases[] = {
        {{}, "Usage: tintora COMMAND"},
        {{"curves", "--points", "0,96:150,255", "--plot", "@/chart.png"}, "written as SVG only"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"correct"}, "missing arguments"},
        {{"correct", "@/in.bmp"}, "missing OUT"},
        {{"correct", "@/in.bmp", "@/a.bmp", "@/b.bmp"}, "too many arguments"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"correct", "@/in.bmp", "@/out.bmp", "-x"}, "unknown option '-x'"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--gamma"}, "needs a value"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--force=yes"}, "takes no value"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--gamma", "abc"}, "not a finite number"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--gamma", "-1"}, "--gamma must be above 0"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-mode", "9"}, "must lie in 0..4"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-mode", "1", "--white-mode", "2"}, "more than once"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-area", "5,5,2,9"}, "empty rectangle"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-area", "1,2,3"}, "expected LEFT,TOP,RIGHT,BOTTOM"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--gray-area", "50,50,60,60"}, "lies outside the 6x4 image"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--area", "2147483646,0,2147483647,1"},
         "--area 2147483646,0,2147483647,1 lies outside the 6x4 image"},
        {{"fill", "@/in.bmp", "@/out.bmp", "--color", "1,2,3", "--sample", "0,0,2,2", "--area",
          "-2147483648,-2147483648,-2147483647,1"},
         "--area -2147483648,-2147483648,-2147483647,1 lies outside the 6x4 image"},
        {{"extract", "@/in.bmp", "--rect", "0,2147483646,1,2147483647"}, "lies outside the 6x4 image"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-area", "0,0,2147483648,1"},
         "must lie in -2147483648..2147483647"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--white-target", "1,2"}, "expected R,G,B"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--black-target", "#12345"}, "expected #RRGGBB"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--mid-target", "300"}, "must lie in 0..255"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--curve", "spline"}, "expected bezier, smooth"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--curve-param", "2"}, "must lie in 0..1"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--alpha", "drop"}, "expected keep or process"},
        {{"correct", "@/in.bmp", "@/out.bmp", "--area-polygon", "1,1,2,2"}, "expected X1,Y1"},
        {{"correct", "@/in.bmp", "@/out.gif"}, "cannot tell the format"},
        {{"colorize", "@/in.bmp", "@/out.bmp", "--sample", "0,0,2,2"}, "--color is needed"},
        {{"fill", "@/in.bmp", "@/out.bmp", "--color", "1,2,3"}, "at least one --sample"},
        {{"fill", "@/in.bmp", "@/out.bmp", "--color", "1,2,3", "--sample", "0,0,2,2:101"},
         "must lie in 0..100"},
        {{"jpeg-filter", "@/in.bmp", "@/out.bmp", "--sample", "0,0,1,1", "--passes", "0"},
         "must lie in 1..100"},
        {{"apply-preset", "@/p.hvp", "@/in.bmp"}, "--out-dir DIR is needed"},
        {{"apply-preset", "@/p.hvp", "@/in.bmp", "--out-dir", "@/o", "--in-place"}, "exclude each other"},
        {{"extract", "@/in.bmp", "--white-mode", "0"}, "must lie in 1..4"},
        {{"curves"}, "--points"},
        {{"curves", "--points", "10,5:5,200"}, "the input levels must rise"},
        {{"curves", "--points", "0,1"}, "expected BX[:BY],MX:MY,WX[:WY]"},
        {{"curves", "--points", "0,100:300,255"}, "must lie in 0..255"},
        {{"curves", "--points", "0,100:100,255", "--family", "7"}, "expected bezier"},
    };
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(6, 4, 3, Gray), FileFormat::Bmp);
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        // Taken by value because the '@' is replaced in place: "@/in.bmp" becomes dir + "/in.bmp".
        // The text in shown keeps the short form for the failure messages.
        for (std::string a : c.Args) {
            shown += a + " ";
            if (a[0] == '@') a = dir + a.substr(1);
            args.push_back(a);
        }
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.Exit, 2) << shown << ": " << r.Err;
        // Both streams are joined, so a case does not fix which of them carries the message.
        EXPECT_NE((r.Err + r.Out).find(c.Message), std::string::npos) << shown << ": got '" << r.Err << "'";
    }
    // Checked once after the whole table: a refused command line may leave no output, chart or
    // directory behind.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.bmp"}));
}

// The library's version is the loaded library's answer, not the number the
// tool was built with: a stand-in preloaded ahead of the library answers
// with a version no build has.
TEST(CommandLine, VersionNamesTheLoadedLibrary) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    // Copied because the setenv below may invalidate the text getenv returned. The pointer itself
    // is afterwards only compared with null, which tells an unset variable from one set to an
    // empty string when it is restored.
    const std::string asanBefore = asan != nullptr ? asan : "";
    // A sanitizer build wants its runtime loaded first; the stand-in comes
    // before it here.
    setenv("ASAN_OPTIONS",
           (asanBefore + (asanBefore.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    // The dynamic loader reads LD_PRELOAD when a program starts, so this acts on processes started
    // from here on and not on the running test. It is unset right after the one run so that later
    // runs load the real library.
    setenv("LD_PRELOAD", TINTORA_VERSION_STAND_IN, 1);
    const RunResult v = RunTool({"--version"});
    unsetenv("LD_PRELOAD");
    if (asan != nullptr)
        setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(v.Exit, 0) << v.Err;
    // The two versions differ here on purpose: a tool that printed its own build number twice
    // would satisfy the plain --version check in the next test and fail this one.
    EXPECT_EQ(v.Out, "tintora " TINTORA_VERSION_STRING " (library 0.0.0-stand-in)\n");
}

TEST(CommandLine, ConventionsOfTheToolAsAWhole) {
    // With no command the usage text belongs on the error stream, and standard output has to stay
    // empty.
    const RunResult bare = RunTool({});
    EXPECT_EQ(bare.Exit, 2);
    EXPECT_EQ(bare.Out, "");
    EXPECT_NE(bare.Err.find("Usage: tintora COMMAND"), std::string::npos) << bare.Err;
    for (const char *flag : {"--version", "-V"}) {
        const RunResult v = RunTool({flag});
        EXPECT_EQ(v.Exit, 0) << flag;
        EXPECT_EQ(v.Out, "tintora " TINTORA_VERSION_STRING " (library " TINTORA_VERSION_STRING ")\n") << flag;
    }
    // Output directories given with trailing separators give plain paths.
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(6, 4, 3, Gray), FileFormat::Bmp);
    // This run serves to produce the preset that the apply-preset run below reads.
    ASSERT_EQ(RunTool({"correct", dir + "/in.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    const RunResult r =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.bmp", "--out-dir", dir + "/out//"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("-> " + dir + "/out/in.bmp\n"), std::string::npos) << r.Out;
}

TEST(CommandLine, ColoursAreReadAsRedGreenBlueAndStoredInPixelByteOrder) {
    struct Case {
        const char *Text;
        uint8_t Bytes[4];  // blue, green, red, fourth
    };
    // 0x0a, 0x14, 0x1e and 0x28 are 10, 20, 30 and 40, so the hexadecimal rows repeat the decimal
    // ones. Three parts leave the fourth byte at 255, while a single number fills all four: "7"
    // gives a fourth byte of 7, not 255.
    const Case cases[] = {
        {"10,20,30", {30, 20, 10, 255}},
        {"10,20,30,40", {30, 20, 10, 40}},
        {"#0a141e", {30, 20, 10, 255}},
        {"#0A141E28", {30, 20, 10, 40}},
        {"7", {7, 7, 7, 7}},
        {" 1, 2 ,3", {3, 2, 1, 255}},
    };
    for (const Case &c : cases) {
        const TPixelBytes p = ParseColour("color", c.Text);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Bytes[i], c.Bytes[i]) << c.Text << " byte " << i;
    }
    // Refused are part counts other than one, three or four, hexadecimal text of the wrong length
    // or with other letters, values outside 0..255, and fractions.
    for (const char *bad : {"", "1,2", "1,2,3,4,5", "#12", "#gggggg", "-1", "256", "1.5"})
        EXPECT_THROW(ParseColour("color", bad), ToolError) << bad;
}

}  // namespace
}  // namespace tool::test
