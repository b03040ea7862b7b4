// correct IN... --out-dir: each picture measured and corrected on its own, in
// this process or in workers, gives the bytes of one correct run per picture;
// recipes keep the analysis options and give them back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "WideCorrection.h"

namespace tool::test {
namespace {

// Compares runs of correct with one another instead of with stored results: a batch against single
// runs, a recipe against the same options typed out. Warm, Cool, FadedLarge and WriteWidePicture
// paint pictures that differ in colour, size and depth, and MakePictures writes them to the test
// directory. The command lines are put together with With, and directory listings go through
// Sorted before they are compared. The remaining tests feed bad files, options or recipes, or a
// cancel, and check the exit code, the message and which files exist afterwards.
Rgba Warm(int32_t x, int32_t y) {
    // Red wraps in pictures wider than 30 pixels: at x = 29 it is 254, at x = 30 the sum is 260
    // and the cast stores 4. Green stays in range for 30 rows, ending at 50 + 29 * 7 = 253.
    return Rgba{static_cast<uint8_t>(80 + x * 6), static_cast<uint8_t>(50 + y * 7),
                static_cast<uint8_t>(30 + x + y), static_cast<uint8_t>(10 * y)};
}
Rgba Cool(int32_t x, int32_t y) {
    // Blue reaches 255 at x = 27 and wraps to 4 at x = 28, so the wider pictures hold a sharp
    // edge. The fourth member is not given, which is why this painter serves three-channel
    // pictures.
    return Rgba{static_cast<uint8_t>(20 + x * 3), static_cast<uint8_t>(90 + y * 4),
                static_cast<uint8_t>(120 + x * 5)};
}
// A faded, blue-cast gradient with texture, large enough (512000 pixels) that
// --points pixel measures it on a reduced copy.
Rgba FadedLarge(int32_t x, int32_t y) {
    // The three terms reach at most 254, 96 and 22, so their sum can pass 255 and is wrapped by
    // the last step. After the scaling by 55/100 the level adds 0 to 140, which keeps red within
    // 20..160 and blue within 70..210, 50 above red at each pixel.
    const int v = (x * 255 / 800 + y * 97 / 640 + (x * 7 + y * 13) % 23) % 256;
    return Rgba{static_cast<uint8_t>(20 + v * 55 / 100), static_cast<uint8_t>(45 + v * 55 / 100),
                static_cast<uint8_t>(70 + v * 55 / 100)};
}

// Takes a copy, so a listing can be passed straight in and two listings compare equal whatever
// order their names came in.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The first list is copied and returned longer, so calls can be nested and the arguments stay in
// the order written: With(With({"correct"}, inputs), options) gives the command, the inputs, then
// the options.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A 16-bit RGBA picture with a cast, every sample of its own.
void WriteWidePicture(const std::string &path) {
    // The ASSERT macros return from the enclosing function, so this helper has to return void. A
    // failure here ends the helper alone: MakePictures carries on, and the test shows it later
    // through the absent wide.png.
    WideImage wide;
    ASSERT_TRUE(wide.Allocate(40, 30, 4));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // The pixel number runs from 0 to 1199. The largest samples are 46169, 31577, 46771
            // and 59950, so nothing wraps at 65535 and each channel rises steadily over the
            // picture.
            const int32_t i = y * 40 + x;
            uint16_t *p = wide.Row(y) + static_cast<size_t>(x) * 4;
            p[0] = static_cast<uint16_t>(9000 + i * 31);   // blue
            p[1] = static_cast<uint16_t>(4000 + i * 23);   // green
            p[2] = static_cast<uint16_t>(12000 + i * 29);  // red
            p[3] = static_cast<uint16_t>(i * 50);
        }
    EncodeOptions options;
    // The options hold a pointer to the local picture, which therefore has to live until
    // EncodeImage returns. The 16-bit samples travel this way, beside the picture from HighBytes
    // passed as the first argument.
    options.Wide = &wide;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImage(HighBytes(wide), FileFormat::Png, options, {}, bytes, nullptr));
    WriteBytes(path, bytes);
}

// Pictures of several kinds and formats, each needing its own correction.
std::vector<std::string> MakePictures(const std::string &dir) {
    // The base names must differ, because a batch names each output after its input. cool.png and
    // cool.jpg are distinct names and give two outputs.
    WriteImage(dir + "/warm.bmp", MakeImage(40, 30, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/cool.png", MakeImage(36, 28, 3, Cool), FileFormat::Png);
    WriteImage(dir + "/alpha.png", MakeImage(30, 20, 4, Warm), FileFormat::Png);
    WriteImage(dir + "/cool.jpg", MakeImage(48, 32, 3, Cool), FileFormat::Jpeg);
    WriteImage(dir + "/large.png", MakeImage(800, 640, 3, FadedLarge), FileFormat::Png);
    WriteWidePicture(dir + "/wide.png");
    return {dir + "/warm.bmp", dir + "/cool.png",  dir + "/alpha.png",
            dir + "/cool.jpg", dir + "/large.png", dir + "/wide.png"};
}

TEST(CorrectBatch, GivesTheBytesOfOneCorrectRunPerPicture) {
    const std::string dir = TestDir();
    const std::vector<std::string> inputs = MakePictures(dir);
    // Each set is used for the single runs and the batch runs alike. The white area 2,2,12,12 fits
    // into the smallest picture, 30x20, so no set makes a file fail.
    const std::vector<std::vector<std::string>> optionSets = {
        {},
        {"--points", "pixel"},
        {"--points", "channels", "--clip", "0.5,0.2", "--gamma", "1.3", "--black-target", "10"},
        {"--white-area", "2,2,12,12", "--curve", "smooth"},
    };
    for (size_t set = 0; set < optionSets.size(); ++set) {
        const std::vector<std::string> &options = optionSets[set];
        const std::string single = dir + "/single" + std::to_string(set);
        // The single runs write to a named file in this directory, so it is made first. The batch
        // directories below are left for the tool to create.
        mkdir(single.c_str(), 0777);
        for (const std::string &in : inputs) {
            // Drops the directory and the slash after it, leaving the name the batch will give its
            // output.
            const std::string name = in.substr(dir.size() + 1);
            const RunResult r = RunTool(With({"correct", in, single + "/" + name, "--quiet"}, options));
            ASSERT_EQ(r.Exit, 0) << set << " " << name << ": " << r.Err;
        }
        // One job and three jobs must give the same bytes, so how the files are shared out may not
        // influence a result.
        for (const char *jobs : {"1", "3"}) {
            const std::string out = dir + "/batch" + std::to_string(set) + "-" + jobs;
            const RunResult r =
                RunTool(With(With(With({"correct"}, inputs), {"--out-dir", out, "-j", jobs}), options));
            ASSERT_EQ(r.Exit, 0) << set << " -j " << jobs << ": " << r.Err;
            EXPECT_NE(r.Out.find("6 files: 6 corrected, 0 failed"), std::string::npos) << r.Out;
            EXPECT_NE(r.Out.find("ok      " + dir + "/cool.jpg -> " + out + "/cool.jpg"), std::string::npos)
                << r.Out;
            // Equal listings also rule out leftover temporary files and outputs under other names,
            // which the byte comparison below would not notice, as it walks the single directory.
            EXPECT_EQ(Sorted(ListDir(out)), Sorted(ListDir(single))) << set << " -j " << jobs;
            for (const std::string &name : ListDir(single))
                EXPECT_TRUE(ReadBytes(out + "/" + name) == ReadBytes(single + "/" + name))
                    << "options " << set << ", -j " << jobs << ": " << name;
        }
    }
    // Measured on its own: the cool picture is not corrected by the warm one's tables.
    ASSERT_EQ(
        RunTool({"correct", dir + "/warm.bmp", dir + "/x.bmp", "--save-preset", dir + "/warm.hvp"}).Exit, 0);
    ASSERT_EQ(
        RunTool({"apply-preset", dir + "/warm.hvp", dir + "/cool.png", "--out-dir", dir + "/frozen"}).Exit,
        0);
    // Reads the output of option set 0 with three jobs, written by the loop above, so that set
    // must stay the one without options. A difference shows that cool.png in the batch did not get
    // the correction frozen from warm.bmp, the first input.
    EXPECT_GT(MaxDifference(ReadImage(dir + "/frozen/cool.png"), ReadImage(dir + "/batch0-3/cool.png")), 0);
}

// A file that fails is reported in its place and the others are done; the
// exit code is 1.
TEST(CorrectBatch, AFailingFileIsReportedAndTheOthersAreDone) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(40, 30, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/small.bmp", MakeImage(8, 6, 3, Cool), FileFormat::Bmp);
    // Starts like a PNG signature and breaks off after seven bytes, so the name and first bytes
    // promise a format that the contents do not keep.
    WriteBytes(dir + "/bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    // Shares its base name with the first input, so both would be written to out/a.bmp.
    mkdir((dir + "/other").c_str(), 0777);
    WriteImage(dir + "/other/a.bmp", MakeImage(40, 30, 3, Cool), FileFormat::Bmp);
    mkdir((dir + "/out").c_str(), 0777);
    WriteBytes(dir + "/out/kept.bmp", {'o', 'l', 'd'});
    WriteImage(dir + "/kept.bmp", MakeImage(40, 30, 3, Cool), FileFormat::Bmp);
    for (const char *jobs : {"1", "4"}) {
        const std::string out = dir + "/out";
        // The second round needs a fresh start: a.bmp from the first round would otherwise stand
        // in the way as an existing output and the count of corrected files would drop to 0.
        // kept.bmp stays, as it is the obstacle under test.
        for (const std::string &name : ListDir(out))
            if (name != "kept.bmp") std::remove((out + "/" + name).c_str());
        // The white area lies outside the 8x6 picture only.
        const RunResult r = RunTool({"correct", dir + "/a.bmp", dir + "/bad.png", dir + "/small.bmp",
                                     dir + "/other/a.bmp", dir + "/missing.png", dir + "/kept.bmp",
                                     "--white-area", "10,10,20,20", "--out-dir", out, "-j", jobs});
        EXPECT_EQ(r.Exit, 1) << jobs << ": " << r.Err;
        EXPECT_NE(r.Out.find("ok      " + dir + "/a.bmp -> " + out + "/a.bmp"), std::string::npos) << r.Out;
        // Each input fails for a different reason: unreadable contents, an area outside the
        // picture, an output name already used in this batch, no such file, and an output that
        // existed before.
        for (const char *failed : {"/bad.png", "/small.bmp", "/other/a.bmp", "/missing.png", "/kept.bmp"})
            EXPECT_NE(r.Out.find(std::string("failed  ") + dir + failed), std::string::npos)
                << failed << r.Out;
        EXPECT_NE(r.Out.find("6 files: 1 corrected, 5 failed"), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find("small.bmp: --white-area 10,10,20,20 lies outside the 8x6 image"),
                  std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("was already written by an earlier file of this batch"), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("exists; use --force"), std::string::npos) << r.Err;
        EXPECT_EQ(Sorted(ListDir(out)), (std::vector<std::string>{"a.bmp", "kept.bmp"})) << jobs;
        // The old three bytes must survive the refusal, which a replaced or truncated file would
        // not show.
        EXPECT_EQ(ReadBytes(out + "/kept.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    // --force replaces an existing output.
    const RunResult forced = RunTool({"correct", dir + "/kept.bmp", "--out-dir", dir + "/out", "--force"});
    EXPECT_EQ(forced.Exit, 0) << forced.Err;
    ASSERT_EQ(RunTool({"correct", dir + "/kept.bmp", dir + "/kept-single.bmp"}).Exit, 0);
    // The forced output has to match a single run with the same, empty set of options, so the
    // replacement is complete and not merely permitted.
    EXPECT_EQ(ReadBytes(dir + "/out/kept.bmp"), ReadBytes(dir + "/kept-single.bmp"));
}

// Command lines a batch refuses before any work: usage errors (exit 2) and
// an output directory that cannot be one (exit 4); nothing is written.
TEST(CorrectBatch, RefusesBeforeAnyWork) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/b.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    // An ordinary file, used below as the output directory to provoke exit code 4.
    WriteBytes(dir + "/file", {'x'});
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Message;
    };
    const std::string a = dir + "/a.bmp", b = dir + "/b.bmp", out = dir + "/out";
    // When the output directory is the inputs' own, a.bmp would be written over itself. This is
    // refused with and without --force, and also when the path is spelled with a trailing slash,
    // so the comparison cannot rest on the text given.
    const std::vector<Case> cases = {
        {{a, b, dir + "/c.bmp"}, 2, "too many arguments"},
        {{a, "-j", "2", dir + "/x.bmp"}, 2, "--jobs is for a batch"},
        {{"--out-dir", out}, 2, "needs at least one IN"},
        {{a, b, "--out-dir", out, "--in-place"}, 2, "exclude each other"},
        {{a, b, "--out-dir", out, "--save-preset", dir + "/p.hvp"},
         2,
         "--save-preset keeps the correction of one"},
        {{a, b, "--out-dir", out, "--save-lut", dir + "/t.cube"},
         2,
         "--save-lut keeps the correction of one"},
        {{a, b, "--out-dir", out, "--gamma", "0"}, 2, "--gamma must be above 0"},
        {{a, b, "--out-dir", out, "--points", "sharp"}, 2, "--points must be balanced"},
        {{a, b, "--out-dir", out, "-j", "0"}, 2, "--jobs"},
        {{a, b, "--out-dir", out, "--alpha", "drop"}, 2, "--alpha 'drop'"},
        {{a, b, "--out-dir", dir + "/file"}, 4, "is not a directory"},
        {{a, b, "--out-dir", dir}, 4, "is the input '" + a + "' of this batch; nothing was done"},
        {{a, b, "--out-dir", dir + "/", "--force"}, 4, "inputs are replaced only with --in-place"},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool(With({"correct"}, c.Args));
        std::string line;
        for (const std::string &arg : c.Args) line += arg + " ";
        EXPECT_EQ(r.Exit, c.Exit) << line << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << line << r.Err;
        // Checked after each case: a refusal has to come before the output directory is created,
        // not just before the first picture is written.
        EXPECT_FALSE(Exists(out)) << line;
    }
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"a.bmp", "b.bmp", "file"}));
}

TEST(CorrectBatch, CancelStopsTheBatchWithoutAPartialFile) {
    const std::string dir = TestDir();
    std::vector<std::string> inputs;
    for (const char *name : {"/a.bmp", "/b.bmp", "/c.bmp"}) {
        inputs.push_back(dir + name);
        WriteImage(inputs.back(), MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    }
    // With one job the interrupt has to strike while b.bmp is in work, after a.bmp is finished.
    // The finished file stays, and nothing of b.bmp may be seen in the directory. The value 12 is
    // tied to that place: if the expected file changes, this number and the message have to be
    // looked at together.
    const RunResult one = RunTool(
        With({"correct"}, With(inputs, {"--out-dir", dir + "/one", "-j", "1", "--test-interrupt-at", "12"})));
    EXPECT_EQ(one.Exit, 130) << one.Err;
    EXPECT_NE(one.Err.find("cancelled at " + dir + "/b.bmp after 1 of 3 files"), std::string::npos)
        << one.Err;
    EXPECT_EQ(ListDir(dir + "/one"), (std::vector<std::string>{"a.bmp"}));
    // With two workers the early interrupt must come before an output is finished, so the
    // directory is expected to hold nothing, neither whole files nor parts.
    const RunResult workers = RunTool(With(
        {"correct"}, With(inputs, {"--out-dir", dir + "/workers", "-j", "2", "--test-interrupt-at", "5"})));
    EXPECT_EQ(workers.Exit, 130) << workers.Err;
    EXPECT_TRUE(ListDir(dir + "/workers").empty());
}

// The recipe text: a header line, then the options given, one a line.
TEST(CorrectRecipe, KeepsTheOptionsGivenAndGivesTheSameCorrectionBack) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.png", MakeImage(40, 30, 3, Warm), FileFormat::Png);
    // Covers an option with a value, one without (--full-size) and one that may be repeated
    // (--color-area). The order differs from the recipe's on purpose.
    const std::vector<std::string> options = {
        "--points",     "channels", "--clip",       "0.4,0.1", "--white-target", "250,245,240",
        "--black-mode", "3",        "--curve",      "smooth",  "--curve-param",  "0.25",
        "--gamma",      "1.2",      "--color-area", "1,1,9,9", "--color-area",   "20,10,30,20",
        "--mid-target", "#808070",  "--full-size",
    };
    const RunResult saved = RunTool(
        With({"correct", dir + "/a.png", dir + "/direct.png", "--save-recipe", dir + "/r.txt"}, options));
    ASSERT_EQ(saved.Exit, 0) << saved.Err;
    EXPECT_NE(saved.Out.find("saved recipe " + dir + "/r.txt"), std::string::npos) << saved.Out;
    const std::vector<uint8_t> text = ReadBytes(dir + "/r.txt");
    const std::string recipe(text.begin(), text.end());
    // The comparison starts at the header line, so text in front of it is left open. The options
    // come out in the recipe's own order: --points was typed first but is written after
    // curve-param, while the two colour areas keep the order in which they were given.
    EXPECT_EQ(recipe.substr(recipe.find("tintora-recipe")),
              "tintora-recipe 1\nblack-mode 3\nwhite-target 250,245,240\nmid-target #808070\n"
              "color-area 1,1,9,9\ncolor-area 20,10,30,20\ngamma 1.2\ncurve smooth\ncurve-param 0.25\n"
              "points channels\nclip 0.4,0.1\nfull-size\n");
    const RunResult reused =
        RunTool({"correct", dir + "/a.png", dir + "/recipe.png", "--recipe", dir + "/r.txt"});
    ASSERT_EQ(reused.Exit, 0) << reused.Err;
    EXPECT_EQ(ReadBytes(dir + "/recipe.png"), ReadBytes(dir + "/direct.png"));
    // Without a picture only the recipe is written; read and written again it is the same text.
    const RunResult again =
        RunTool({"correct", "--recipe", dir + "/r.txt", "--save-recipe", dir + "/r2.txt"});
    ASSERT_EQ(again.Exit, 0) << again.Err;
    // Compares the whole file, including what precedes the header, so reading and writing a recipe
    // loses and adds nothing.
    EXPECT_EQ(ReadBytes(dir + "/r2.txt"), text);
}

// Options on the command line override the recipe's; the colour areas go as
// a whole.
TEST(CorrectRecipe, CommandLineOptionsOverrideTheRecipe) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.png", MakeImage(40, 30, 3, Warm), FileFormat::Png);
    // The text holds what a hand-edited recipe may contain: comments and blank lines before the
    // header, a carriage return, blanks around an option and its value. The lambda names the
    // string so that begin and end come from one object.
    WriteBytes(dir + "/r.txt", [] {
        const std::string t =
            "# warm pictures\n\ntintora-recipe 1\r\n  gamma   1.4  \npoints channels\ncolor-area 1,1,9,9\n"
            "# a comment between options\ncolor-area 20,10,30,20\nclip 0.3\n";
        return std::vector<uint8_t>(t.begin(), t.end());
    }());
    struct Case {
        std::vector<std::string> Overrides;
        std::vector<std::string> Equivalent;
    };
    // The second case replaces two options and keeps the others from the recipe. In the third, one
    // area on the command line displaces both areas of the recipe: the equivalent run has a single
    // --color-area, not three.
    const std::vector<Case> cases = {
        {{},
         {"--gamma", "1.4", "--points", "channels", "--color-area", "1,1,9,9", "--color-area", "20,10,30,20",
          "--clip", "0.3"}},
        {{"--gamma", "0.8", "--points", "pixel"},
         {"--gamma", "0.8", "--points", "pixel", "--color-area", "1,1,9,9", "--color-area", "20,10,30,20",
          "--clip", "0.3"}},
        {{"--color-area", "5,5,15,15"},
         {"--gamma", "1.4", "--points", "channels", "--color-area", "5,5,15,15", "--clip", "0.3"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // recipe0.png, the result of the case without overrides, is read again by the batch check
        // below, so that case must stay first.
        const std::string viaRecipe = dir + "/recipe" + std::to_string(i) + ".png";
        const std::string direct = dir + "/direct" + std::to_string(i) + ".png";
        const RunResult r = RunTool(
            With({"correct", dir + "/a.png", viaRecipe, "--recipe", dir + "/r.txt"}, cases[i].Overrides));
        ASSERT_EQ(r.Exit, 0) << i << ": " << r.Err;
        ASSERT_EQ(RunTool(With({"correct", dir + "/a.png", direct}, cases[i].Equivalent)).Exit, 0) << i;
        EXPECT_EQ(ReadBytes(viaRecipe), ReadBytes(direct)) << i;
    }
    // A batch re-measures each picture by the recipe.
    WriteImage(dir + "/b.png", MakeImage(40, 30, 3, Cool), FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/a.png", dir + "/b.png", "--recipe", dir + "/r.txt", "--out-dir",
                       dir + "/out", "-j", "2"})
                  .Exit,
              0);
    EXPECT_EQ(ReadBytes(dir + "/out/a.png"), ReadBytes(dir + "/recipe0.png"));
    ASSERT_EQ(RunTool(With({"correct", dir + "/b.png", dir + "/b-direct.png"}, cases[0].Equivalent)).Exit, 0);
    // b.png is compared with a run on b.png itself, which would fail if the batch reused the
    // measurement of a.png.
    EXPECT_EQ(ReadBytes(dir + "/out/b.png"), ReadBytes(dir + "/b-direct.png"));
}

// A file that is not a recipe of these options is refused (exit 3) naming
// its line, before any picture is read or written.
TEST(CorrectRecipe, RefusesWhatIsNotARecipe) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.png", MakeImage(12, 9, 3, Warm), FileFormat::Png);
    struct Case {
        std::string Text;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"", "no 'tintora-recipe 1' line"},
        {"# only a comment\n", "no 'tintora-recipe 1' line"},
        {"gamma 1.2\n", "line 1: expected 'tintora-recipe 1'"},
        {"tintora-recipe 2\n", "line 1: expected 'tintora-recipe 1'"},
        {"tintora-recipe 1\nsharpen 3\n", "line 2: unknown option '--sharpen'"},
        {"tintora-recipe 1\nout-dir x\n", "line 2: unknown option '--out-dir'"},
        {"tintora-recipe 1\n\nrecipe other.txt\n", "line 3: unknown option '--recipe'"},
        {"tintora-recipe 1\nno-auto-detect yes\n", "line 2: option '--no-auto-detect' takes no value"},
        {"tintora-recipe 1\ngamma\n", "line 2: option '--gamma' needs a value"},
        {"tintora-recipe 1\ngamma=1.2\n",
         "line 2: 'gamma=1.2': an option and its value are parted by a blank"},
        {"tintora-recipe 1\ngamma 1\ngamma 2\n", "option '--gamma' given more than once"},
        {"tintora-recipe 1\ngamma -1\n", "--gamma must be above 0"},
        {"tintora-recipe 1\nclip 1,2,3\n", "--clip takes LOW or LOW,HIGH"},
        {std::string("tintora-recipe 1\ngamma 1\0\n", 26), "holds NUL bytes"},
        {"tintora-recipe 1\n" + std::string(70000, '#') + "\n", "larger than 64 KB"},
    };
    for (const Case &c : cases) {
        WriteBytes(dir + "/r.txt", std::vector<uint8_t>(c.Text.begin(), c.Text.end()));
        const RunResult r =
            RunTool({"correct", dir + "/a.png", dir + "/out.png", "--recipe", dir + "/r.txt"});
        EXPECT_EQ(r.Exit, 3) << c.Message << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Message << r.Err;
        // The picture named on the command line is good, so a refused recipe alone has to keep the
        // output from being written.
        EXPECT_FALSE(Exists(dir + "/out.png")) << c.Message;
    }
    const RunResult missing =
        RunTool({"correct", dir + "/a.png", dir + "/out.png", "--recipe", dir + "/none.txt"});
    EXPECT_EQ(missing.Exit, 3);
    EXPECT_NE(missing.Err.find("cannot read recipe"), std::string::npos) << missing.Err;
}

// --save-recipe follows the rules of every output: no existing file replaced
// without --force, never the input, and nothing written when the options are bad.
TEST(CorrectRecipe, SavingFollowsTheOutputRules) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.png", MakeImage(12, 9, 3, Warm), FileFormat::Png);
    WriteBytes(dir + "/old.txt", {'o', 'l', 'd'});
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Message;
    };
    // A clash on the recipe also has to stop the picture: b.png is not written when old.txt
    // exists. --force does not extend to an input, so a.png is still refused. The last case shows
    // that the pictures may be left out only when a recipe is being saved.
    const std::vector<Case> cases = {
        {{"--save-recipe", dir + "/old.txt", "--gamma", "2"}, 4, "exists; use --force"},
        {{dir + "/a.png", dir + "/b.png", "--save-recipe", dir + "/old.txt"}, 4, "exists; use --force"},
        {{dir + "/a.png", dir + "/b.png", "--save-recipe", dir + "/a.png", "--force"}, 4, "is the input"},
        {{"--save-recipe", dir + "/new.txt", "--gamma", "-2"}, 2, "--gamma must be above 0"},
        {{"--gamma", "2"}, 2, "missing arguments"},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool(With({"correct"}, c.Args));
        EXPECT_EQ(r.Exit, c.Exit) << c.Message << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
    // Neither b.png nor new.txt may appear, so the checks of paths and options come before the
    // first write.
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"a.png", "old.txt"}));
    const RunResult forced =
        RunTool({"correct", "--save-recipe", dir + "/old.txt", "--gamma", "2", "--force"});
    ASSERT_EQ(forced.Exit, 0) << forced.Err;
    const std::vector<uint8_t> bytes = ReadBytes(dir + "/old.txt");
    // The newlines on both sides demand a whole line, so a value such as 2.5 or a longer option
    // name would not match.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\ngamma 2\n"), std::string::npos);
}

}  // namespace
}  // namespace tool::test
