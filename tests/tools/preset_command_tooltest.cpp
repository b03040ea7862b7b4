// apply-preset: a preset saved by one command gives the same pixels as that
// command, for any number of files, and one bad file does not stop a batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// Runs the tool on small generated pictures and checks the exit code, the printed lines and the
// files that its apply-preset command leaves behind. Each test saves a preset with correct or
// jpeg-filter, feeds it to a batch, and compares the results with a picture corrected directly,
// with the inputs or with another batch. Steps a test depends on use ASSERT, so a broken setup
// ends it before later checks mislead. Most runs go through RunTool; the signal test forks the
// tool itself because it needs the process id to send SIGINT to.
Rgba Warm(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(80 + x * 6), static_cast<uint8_t>(50 + y * 7),
                static_cast<uint8_t>(30 + x + y), static_cast<uint8_t>(10 * y)};
}
// The casts keep the low eight bits, so wide pictures repeat their ramps instead of clipping: blue
// is 255 at x = 27, and at x = 28 the sum 260 becomes 4.
Rgba Cool(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(20 + x * 3), static_cast<uint8_t>(90 + y * 4),
                static_cast<uint8_t>(120 + x * 5)};
}

// Sorts its own copy, so a comparison with a fixed list of names doesn't depend on the order in
// which the directory was listed.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ApplyPresetCommand, GivesThePixelsOfTheSavedCorrection) {
    const std::string dir = TestDir();
    // All three pictures are 12 by 9, and alpha.png has the same R, G and B as warm.bmp. That lets
    // one directly corrected picture serve as the reference for both.
    WriteImage(dir + "/warm.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/cool.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    WriteImage(dir + "/alpha.png", MakeImage(12, 9, 4, Warm), FileFormat::Png);
    // This run writes the reference picture and the preset from the same options, so any
    // difference found later comes from saving, loading or applying the preset.
    const RunResult saved = RunTool({"correct", dir + "/warm.bmp", dir + "/direct.bmp", "--gamma", "1.4",
                                     "--save-preset", dir + "/warm.hvp"});
    ASSERT_EQ(saved.Exit, 0) << saved.Err;
    EXPECT_NE(saved.Out.find("saved preset"), std::string::npos);
    const RunResult r = RunTool({"apply-preset", dir + "/warm.hvp", dir + "/warm.bmp", dir + "/cool.bmp",
                                 dir + "/alpha.png", "--out-dir", dir + "/out"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("preset " + dir + "/warm.hvp: colour correction"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("ok      " + dir + "/cool.bmp -> " + dir + "/out/cool.bmp"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("3 files: 3 corrected, 0 failed"), std::string::npos) << r.Out;
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/out/warm.bmp"), ReadImage(dir + "/direct.bmp")), 0);
    // The summary would also count a plain copy as corrected; a difference from the input shows
    // that the preset really changed this picture.
    EXPECT_GT(MaxDifference(ReadImage(dir + "/out/cool.bmp"), ReadImage(dir + "/cool.bmp")), 0);
    // The same tables on the colour bytes of a 4-byte image; its alpha stays.
    const Image alpha = ReadImage(dir + "/out/alpha.png");
    const Image direct = ReadImage(dir + "/direct.bmp");
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const Rgba a = PixelAt(alpha, x, y), d = PixelAt(direct, x, y);
            // Warm gives alpha 10 * y, so the last row must still hold 80. ASSERT stops at the
            // first wrong pixel instead of reporting up to 108 of them.
            ASSERT_TRUE(a.R == d.R && a.G == d.G && a.B == d.B && a.A == 10 * y) << x << "," << y;
        }
    }
    // The exact list also catches leftovers, such as a temporary file that was not renamed or
    // removed.
    EXPECT_EQ(Sorted(ListDir(dir + "/out")), (std::vector<std::string>{"alpha.png", "cool.bmp", "warm.bmp"}));
}

TEST(ApplyPresetCommand, ReportsAFailingFileAndGoesOn) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/c.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    // The file starts with the BMP signature but ends after five bytes, so it fails while being
    // read and not because its type is unknown.
    WriteBytes(dir + "/b.bmp", {'B', 'M', 1, 2, 3});
    ASSERT_EQ(RunTool({"correct", dir + "/a.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    // The output directory is made ahead of the run so that a file can already stand where the
    // result for c.bmp would go.
    mkdir((dir + "/out").c_str(), 0777);
    WriteBytes(dir + "/out/c.bmp", {'o', 'l', 'd'});
    const RunResult r = RunTool({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.bmp",
                                 dir + "/c.bmp", dir + "/missing.bmp", "--out-dir", dir + "/out"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Out.find("ok      " + dir + "/a.bmp"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("failed  " + dir + "/b.bmp"), std::string::npos) << r.Out;
    // Only a.bmp succeeds: b.bmp is cut off, the output for c.bmp exists and --force is not given,
    // and missing.bmp is not there. The good file comes first and c.bmp follows the broken one, so
    // its own message shows that the batch went on.
    EXPECT_NE(r.Out.find("4 files: 1 corrected, 3 failed"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find(dir + "/b.bmp: cannot read"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(dir + "/c.bmp: output '" + dir + "/out/c.bmp' exists; use --force"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("No such file or directory"), std::string::npos) << r.Err;
    EXPECT_EQ(Sorted(ListDir(dir + "/out")), (std::vector<std::string>{"a.bmp", "c.bmp"}));
    // Comparing the bytes shows that the refusal came before the old file was opened for writing;
    // the name alone would still be listed if it had been emptied.
    EXPECT_EQ(ReadBytes(dir + "/out/c.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(ApplyPresetCommand, RefusedPresetsNameTheLibraryStatus) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    ASSERT_EQ(RunTool({"correct", dir + "/a.bmp", dir + "/x.bmp", "--save-preset", dir + "/good.hvp"}).Exit,
              0);
    // Each damaged preset is a copy of one that the tool wrote itself, so a refusal can be put
    // down to the single change made to it.
    const std::vector<uint8_t> good = ReadBytes(dir + "/good.hvp");
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    std::vector<uint8_t> badKind = good;
    badKind[13] = 9;
    // The preset must be at least 100 bytes long, or this range would run past the end of the
    // vector.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
        int Exit;
        const char *Message;
    };
    const Case cases[] = {
        {"magic", badMagic, 5, "library refused the preset '@': status 7 (not a processing file"},
        {"kind", badKind, 5, "status 7"},
        {"cut short", cut, 5, "status 6 (opening or reading the file failed"},
    };
    for (const Case &c : cases) {
        // The subtraction gives the index of the case, and works only because c is a reference
        // into the array. With a copy the two pointers would be unrelated.
        const std::string path = dir + "/" + std::to_string(&c - cases) + ".hvp";
        WriteBytes(path, c.Bytes);
        const RunResult r = RunTool({"apply-preset", path, dir + "/a.bmp", "--out-dir", dir + "/out"});
        EXPECT_EQ(r.Exit, c.Exit) << c.Name;
        std::string message = c.Message;
        // The preset's path is known only at run time, so the table marks its place with '@'.
        // Messages without the mark are searched for as they stand.
        if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, path);
        EXPECT_NE(r.Err.find(message), std::string::npos) << c.Name << ": " << r.Err;
    }
    const RunResult missing =
        RunTool({"apply-preset", dir + "/none.hvp", dir + "/a.bmp", "--out-dir", dir + "/out"});
    // A preset that can't be opened gives 3, while one that was read and then refused by the
    // library gives 5, so a script can tell the two apart.
    EXPECT_EQ(missing.Exit, 3);
    EXPECT_NE(missing.Err.find("cannot read preset"), std::string::npos) << missing.Err;
    // All four runs name the same output directory, so this one check covers the three damaged
    // presets as well as the missing one.
    EXPECT_FALSE(Exists(dir + "/out/a.bmp"));
}

TEST(ApplyPresetCommand, CancelStopsTheBatchWithoutAPartialFile) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/b.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    WriteImage(dir + "/c.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    ASSERT_EQ(RunTool({"correct", dir + "/a.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    // The first file reports 9 rows; the interruption comes in the second.
    const RunResult r =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.bmp", dir + "/c.bmp", "--out-dir",
                 dir + "/out", "--test-interrupt-at", "12", "-j", "1"});
    // With one worker the files go in order and the count runs on across them: 9 reports from
    // a.bmp leave 3 of the 12 for b.bmp. Changing the picture height or the job count would move
    // the stop to another file.
    EXPECT_EQ(r.Exit, 130);
    EXPECT_NE(r.Err.find("cancelled at " + dir + "/b.bmp after 1 of 3 files"), std::string::npos) << r.Err;
    EXPECT_EQ(ListDir(dir + "/out"), (std::vector<std::string>{"a.bmp"}));
}

// Several workers give the files, the lines, the summary and the exit code
// of one process; a failing file is reported in its place.
TEST(ApplyPresetCommand, WorkersGiveWhatOneProcessGives) {
    const std::string dir = TestDir();
    std::vector<std::string> inputs;
    for (int i = 0; i < 9; ++i) {
        const std::string name = dir + "/in" + std::to_string(i) +
                                 (i % 3 == 0   ? ".png"
                                  : i % 3 == 1 ? ".jpg"
                                               : ".bmp");
        // Formats repeat every three files, the pattern every two, and the size grows from 60 by
        // 40 to 116 by 80. No two inputs are alike, so a result stored under the wrong name would
        // show in the comparison.
        WriteImage(name, MakeImage(60 + i * 7, 40 + i * 5, 3, i % 2 == 0 ? Warm : Cool),
                   i % 3 == 0   ? FileFormat::Png
                   : i % 3 == 1 ? FileFormat::Jpeg
                                : FileFormat::Bmp);
        inputs.push_back(name);
    }
    // This replaces the picture written above for i = 4, whose name ends in .jpg because 4 % 3 is
    // 1. Its place in the middle makes the order of the reported lines matter.
    WriteBytes(dir + "/in4.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2});  // not a picture
    ASSERT_EQ(RunTool({"correct", inputs[0], dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    std::string baseline;
    std::vector<std::vector<uint8_t>> baselineFiles;
    // "1" must come first, since the first run becomes the baseline. The other counts lie below,
    // at and above the nine files, so 32 also covers workers with nothing to do.
    for (const char *jobs : {"1", "2", "4", "9", "32"}) {
        const std::string out = dir + "/out" + jobs;
        std::vector<std::string> args = {"apply-preset", dir + "/p.hvp"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"--out-dir", out, "-j", jobs});
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.Exit, 1) << jobs << ": " << r.Err;
        EXPECT_NE(r.Err.find("in4.jpg"), std::string::npos) << jobs << ": " << r.Err;
        // Each run has its own output directory, and its path appears in the printed lines.
        // Replacing it with a fixed word makes the text comparable between runs; the loop ends
        // because the replacement doesn't contain the path.
        const std::string lines = [&] {
            std::string t = r.Out;
            for (size_t at; (at = t.find(out)) != std::string::npos;) t.replace(at, out.size(), "OUT");
            return t;
        }();
        std::vector<std::vector<uint8_t>> files;
        // Input 4 has no output to read. The substr call drops the test directory and the slash
        // after it, turning the input path into a bare name such as in0.png.
        for (int i = 0; i < 9; ++i)
            if (i != 4) files.push_back(ReadBytes(out + "/" + inputs[i].substr(dir.size() + 1)));
        // An empty baseline marks the first run. Its summary is checked here once; later runs must
        // print the same text, which covers their summaries too.
        if (baseline.empty()) {
            baseline = lines;
            baselineFiles = files;
            EXPECT_NE(baseline.find("9 files: 8 corrected, 1 failed"), std::string::npos) << baseline;
            continue;
        }
        EXPECT_EQ(lines, baseline) << jobs;
        EXPECT_TRUE(files == baselineFiles) << jobs;
        // Comparing the expected files can't reveal extra ones, so the count is checked as well:
        // nine inputs less the failing one.
        EXPECT_EQ(ListDir(out).size(), 8u) << jobs;
    }
}

// Ctrl-C in the middle of a batch with workers: exit 130, and every file left
// in the output directory is complete.
TEST(ApplyPresetCommand, CancelWithWorkersLeavesOnlyCompleteFiles) {
    const std::string dir = TestDir();
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) {
        inputs.push_back(dir + "/in" + std::to_string(i) + ".png");
        // All eight inputs hold the same picture, so whichever outputs survive the stop can be
        // compared with the single x.png.
        WriteImage(inputs.back(), MakeImage(50, 40, 3, Warm), FileFormat::Png);
    }
    ASSERT_EQ(RunTool({"correct", inputs[0], dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    std::vector<std::string> args = {"apply-preset", dir + "/p.hvp"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // The eight pictures have 8 * 40 = 320 rows together, so a stop at 70 falls well before the
    // end of the batch.
    args.insert(args.end(), {"--out-dir", dir + "/out", "-j", "3", "--test-interrupt-at", "70"});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.Exit, 130) << r.Err;
    EXPECT_NE(r.Err.find("cancelled at"), std::string::npos) << r.Err;
    const Image expected = ReadImage(dir + "/x.png");
    const std::vector<std::string> left = ListDir(dir + "/out");
    // If all eight were there, the interruption would have come too late and the checks below
    // would say nothing about cancelling.
    EXPECT_LT(left.size(), 8u);
    // The message counts every output left, also those finished after the stop.
    EXPECT_NE(r.Err.find(" after " + std::to_string(left.size()) + " of 8 files"), std::string::npos)
        << left.size() << " left: " << r.Err;
    for (const std::string &name : left) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        // Calling rfind with position 0 tests only the start of the name, so this asks whether the
        // name begins with "in".
        EXPECT_EQ(name.rfind("in", 0), 0u) << name;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/out/" + name), expected), 0) << name;
    }
}

// A worker cancelled on a large first file while another finishes the small
// files after it: the message counts the outputs those left.
TEST(ApplyPresetCommand, CancelCountsTheOutputsFinishedAfterTheStop) {
    const std::string dir = TestDir();
    // The stop at 1400 can only fall in this picture: the two small ones have 3 rows each, so at
    // least 1394 of the counted rows must be from its 1500.
    WriteImage(dir + "/big.png", MakeImage(2000, 1500, 3, Warm), FileFormat::Png);
    WriteImage(dir + "/s1.png", MakeImage(4, 3, 3, Warm), FileFormat::Png);
    WriteImage(dir + "/s2.png", MakeImage(4, 3, 3, Cool), FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/s1.png", dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    // The interruption comes in the big file's rows, long after the small
    // files' few reports.
    const RunResult r =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/big.png", dir + "/s1.png", dir + "/s2.png",
                 "--out-dir", dir + "/out", "-j", "2", "--test-interrupt-at", "1400"});
    EXPECT_EQ(r.Exit, 130) << r.Err;
    // How many small files finish depends on timing, so the expected number is taken from the
    // directory and not fixed in the test.
    const std::vector<std::string> left = ListDir(dir + "/out");
    EXPECT_FALSE(Exists(dir + "/out/big.png"));
    EXPECT_NE(
        r.Err.find("cancelled at " + dir + "/big.png after " + std::to_string(left.size()) + " of 3 files"),
        std::string::npos)
        << left.size() << " left: " << r.Err;
}

// Ctrl-C from outside while workers run: SIGINT to the tool alone, and to
// its whole process group as a terminal sends it (workers get it too).
TEST(ApplyPresetCommand, InterruptWithWorkersGivesExit130AndOnlyCompleteFiles) {
    const std::string dir = TestDir();
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i) {
        inputs.push_back(dir + "/in" + std::to_string(i) + ".png");
        if (i == 0)
            WriteImage(inputs[0], MakeImage(1500, 1000, 3, Warm), FileFormat::Png);
        else
            WriteBytes(inputs.back(), ReadBytes(inputs[0]));
    }
    ASSERT_EQ(RunTool({"correct", inputs[0], dir + "/x.png", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    const Image expected = ReadImage(dir + "/x.png");
    // The variable must hold the path of the tool, which is used both for execv and as the first
    // argument.
    const char *tool = std::getenv("TINTORA_TOOL");
    for (const bool wholeGroup : {false, true}) {
        const std::string out = dir + (wholeGroup ? "/group" : "/tool");
        std::vector<std::string> args = {tool, "apply-preset", dir + "/p.hvp"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"--out-dir", out, "-j", "2", "--quiet"});
        const pid_t pid = fork();
        if (pid == 0) {
            // The child leads a new process group whose id is its own pid. Without this, the
            // negative pid used below would name no such group, and the test runner's own group
            // would not be kept apart from the signal.
            setpgid(0, 0);
            std::vector<char *> argv;
            // The pointers refer to the strings in args, which must not change before execv; the
            // list has to end with a null pointer.
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(tool, argv.data());
            // Reached only when execv fails. _exit leaves out the exit handlers and buffered
            // output copied from the parent, and 127 can't be mistaken for the expected 130.
            _exit(127);
        }
        // Once the first results are in, the rest of the batch is still to come.
        for (int wait = 0; wait < 2000 && (!Exists(out) || ListDir(out).size() < 2); ++wait) usleep(5000);
        // A negative pid sends the signal to the whole group. The wait above gives up after 2000
        // sleeps of 5 ms, about 10 seconds, so a tool that writes nothing is still interrupted and
        // the test goes on.
        kill(wholeGroup ? -pid : pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        // A process killed by SIGINT has no exit status, so the tool must catch the signal and
        // exit by itself. The next line may read the status only once this holds.
        ASSERT_TRUE(WIFEXITED(status)) << wholeGroup;
        EXPECT_EQ(WEXITSTATUS(status), 130) << wholeGroup;
        const std::vector<std::string> left = ListDir(out);
        EXPECT_LT(left.size(), inputs.size()) << wholeGroup;
        for (const std::string &name : left) {
            ASSERT_EQ(name.rfind("in", 0), 0u) << wholeGroup << ": " << name;
            EXPECT_EQ(MaxDifference(ReadImage(out + "/" + name), expected), 0) << name;
        }
    }
}

TEST(ApplyPresetCommand, InPlaceRewritesEachInput) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/b.png", MakeImage(12, 9, 3, Warm), FileFormat::Png);
    // The reference has to be made before the batch, because a.bmp is overwritten by it.
    ASSERT_EQ(RunTool({"correct", dir + "/a.bmp", dir + "/direct.bmp", "--save-preset", dir + "/p.hvp"}).Exit,
              0);
    const RunResult r =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.png", "--in-place"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/a.bmp"), ReadImage(dir + "/direct.bmp")), 0);
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/b.png"), ReadImage(dir + "/direct.bmp")), 0);
    // The pixels alone would match even if a BMP had been written under the .png name, so the
    // format of the file is checked too.
    EXPECT_EQ(ReadImageFile(dir + "/b.png").Format, FileFormat::Png);
    // The whole directory is listed, so a temporary or backup file left beside the inputs would
    // fail here.
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"a.bmp", "b.png", "direct.bmp", "p.hvp"}));
}

// An area is clipped to each picture of the batch: one to the int32 limits
// covers every picture, one beyond them leaves them as they are.
TEST(ApplyPresetCommand, AreasToTheInt32LimitsAreClippedToEachPicture) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/b.bmp", MakeImage(7, 15, 3, Cool), FileFormat::Bmp);
    ASSERT_EQ(RunTool({"correct", dir + "/a.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit, 0);
    // The same batch without --area gives the reference for an area that covers everything.
    ASSERT_EQ(
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.bmp", "--out-dir", dir + "/whole"})
            .Exit,
        0);
    struct Case {
        const char *Area;
        const char *SameAs;  // directory of the expected pictures
    };
    // The first area spans 4294967295 in each direction, more than an int32 can hold, so a width
    // computed in that type would overflow. The other two are one pixel wide or high at the very
    // edge of the range, far outside both pictures.
    const Case cases[] = {
        {"-2147483648,-2147483648,2147483647,2147483647", "/whole"},
        {"2147483646,0,2147483647,1", ""},
        {"0,-2147483648,2147483647,-2147483647", ""},
    };
    for (const Case &c : cases) {
        const std::string out = dir + "/out" + std::to_string(&c - cases);
        const RunResult r = RunTool({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.bmp",
                                     "--out-dir", out, "--area", c.Area, "-j", "2"});
        ASSERT_EQ(r.Exit, 0) << c.Area << ": " << r.Err;
        for (const char *name : {"/a.bmp", "/b.bmp"})
            EXPECT_EQ(MaxDifference(ReadImage(out + name), ReadImage(dir + c.SameAs + name)), 0)
                << c.Area << name;
    }
}

// No output of a batch is one of its inputs (the preset included) unless
// --in-place asks for it, whatever --force says: refused before any work.
TEST(ApplyPresetCommand, NeverWritesOverAnotherInputWithoutInPlace) {
    const std::string dir = TestDir();
    mkdir((dir + "/a").c_str(), 0777);
    mkdir((dir + "/o").c_str(), 0777);
    WriteImage(dir + "/a/x.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    WriteImage(dir + "/o/x.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    WriteImage(dir + "/a/y.bmp", MakeImage(12, 9, 3, Cool), FileFormat::Bmp);
    ASSERT_EQ(RunTool({"correct", dir + "/a/x.bmp", dir + "/d.bmp", "--save-preset", dir + "/p.hvp"}).Exit,
              0);
    // The preset is stored under a picture's name, so the result for a/y.bmp would land exactly on
    // it.
    WriteBytes(dir + "/o/y.bmp", ReadBytes(dir + "/p.hvp"));
    struct Case {
        const char *Name;
        std::vector<std::string> Args;
        const char *Input;  // the input the refusal names
    };
    // The second case spells the paths in ways that differ as text but lead to the same file, so
    // comparing strings is not enough. The message must still give the input as it was typed.
    const Case cases[] = {
        {"another input in the out-dir",
         {"apply-preset", dir + "/p.hvp", dir + "/a/x.bmp", dir + "/o/x.bmp", "--out-dir", dir + "/o",
          "--force"},
         "/o/x.bmp"},
        {"the same, under another name of the out-dir",
         {"apply-preset", dir + "/p.hvp", dir + "/o/../o/x.bmp", dir + "/a/x.bmp", "--out-dir", dir + "/./o",
          "--force", "-j", "2"},
         "/o/../o/x.bmp"},
        {"the preset in the out-dir",
         {"apply-preset", dir + "/o/y.bmp", dir + "/a/y.bmp", "--out-dir", dir + "/o", "--force"},
         "/o/y.bmp"},
    };
    const std::vector<std::string> before = Sorted(ListDir(dir + "/o"));
    for (const Case &c : cases) {
        const RunResult r = RunTool(c.Args);
        EXPECT_EQ(r.Exit, 4) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find("is the input '" + dir + c.Input + "' of this batch; nothing was done"),
                  std::string::npos)
            << c.Name << ": " << r.Err;
        // No line may report a finished file, not even for an input whose own output would have
        // been harmless: the check covers the batch as a whole.
        EXPECT_EQ(r.Out.find("ok "), std::string::npos) << c.Name << ": " << r.Out;
        EXPECT_EQ(Sorted(ListDir(dir + "/o")), before) << c.Name;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/o/x.bmp"), MakeImage(12, 9, 3, Cool)), 0) << c.Name;
        EXPECT_EQ(ReadBytes(dir + "/o/y.bmp"), ReadBytes(dir + "/p.hvp")) << c.Name;
    }
}

// One file under several names (a second path, a hard link) is corrected
// once, with one worker or several; the other names are refused.
TEST(ApplyPresetCommand, OneFileUnderTwoNamesIsCorrectedOnce) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    const RunResult saved = RunTool(
        {"correct", dir + "/in.bmp", dir + "/once.bmp", "--gamma", "1.4", "--save-preset", dir + "/p.hvp"});
    ASSERT_EQ(saved.Exit, 0) << saved.Err;
    for (const char *jobs : {"1", "2"}) {
        // The round before corrected x.bmp in place, so its original bytes are put back first.
        WriteBytes(dir + "/x.bmp", ReadBytes(dir + "/in.bmp"));
        // link fails if the new name exists, so the one from the round before is removed. In the
        // first round there is nothing to remove and the failure is ignored.
        unlink((dir + "/link.bmp").c_str());
        ASSERT_EQ(link((dir + "/x.bmp").c_str(), (dir + "/link.bmp").c_str()), 0);
        const RunResult r = RunTool({"apply-preset", dir + "/p.hvp", dir + "/x.bmp", dir + "/./x.bmp",
                                     dir + "/link.bmp", "--in-place", "-j", jobs});
        EXPECT_EQ(r.Exit, 1) << jobs << ": " << r.Err;
        EXPECT_NE(r.Out.find("3 files: 1 corrected, 2 failed"), std::string::npos) << jobs << ": " << r.Out;
        EXPECT_NE(
            r.Err.find("'" + dir + "/link.bmp' is the file '" + dir + "/x.bmp', given earlier in this batch"),
            std::string::npos)
            << jobs << ": " << r.Err;
        // A second pass over the file would apply the gamma of 1.4 again and move the pixels away
        // from once.bmp.
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/x.bmp"), ReadImage(dir + "/once.bmp")), 0) << jobs;
    }
    // A command's image and its preset are two outputs: one file cannot be both.
    const RunResult both =
        RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--save-preset", dir + "/./out.bmp"});
    EXPECT_EQ(both.Exit, 2) << both.Err;
    EXPECT_NE(both.Err.find("is the output file"), std::string::npos) << both.Err;
    EXPECT_FALSE(Exists(dir + "/out.bmp"));
}

// A JPEG-filter preset's pass count comes from the file: more than the tool's
// own --passes cap is refused, naming the count, unless --max-passes allows it.
TEST(ApplyPresetCommand, PassCountsAboveTheCapAreRefusedUnlessAllowed) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    const RunResult saved = RunTool({"jpeg-filter", dir + "/in.bmp", dir + "/x.bmp", "--sample", "0,0,3,3",
                                     "--save-preset", dir + "/p.hvp"});
    ASSERT_EQ(saved.Exit, 0) << saved.Err;
    const std::vector<uint8_t> good = ReadBytes(dir + "/p.hvp");
    // These two checks guard the patching below: if the layout of the file changed, bytes 17 to 20
    // would no longer be the pass count and the cases would test something else.
    ASSERT_EQ(good[13], 5);
    ASSERT_EQ(good[17], 1);  // one pass
    struct Case {
        uint32_t Passes;
        std::vector<std::string> Options;
        int Exit;
    };
    // 100 and 101 lie on either side of the default cap. The option works both ways: 101 raises it
    // enough for the third case, and 2 lowers it so that even 3 passes are refused.
    const Case cases[] = {
        {0x7FFFFFFF, {}, 3},
        {101, {}, 3},
        {101, {"--max-passes", "101"}, 0},
        {100, {}, 0},
        {3, {"--max-passes", "2", "-j", "2"}, 3},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        // The count is stored with its lowest byte first: 101 becomes 65 00 00 00 in hex, and
        // 0x7FFFFFFF becomes FF FF FF 7F.
        for (int i = 0; i < 4; ++i) bytes[17 + i] = static_cast<uint8_t>(c.Passes >> (8 * i));
        const std::string name = std::to_string(&c - cases);
        WriteBytes(dir + "/" + name + ".hvp", bytes);
        WriteBytes(dir + "/" + name + ".bmp", ReadBytes(dir + "/in.bmp"));
        std::vector<std::string> args = {
            "apply-preset", dir + "/" + name + ".hvp", dir + "/" + name + ".bmp", dir + "/in.bmp",
            "--out-dir",    dir + "/out" + name};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const RunResult r = RunTool(args, -1, 120);
        EXPECT_EQ(r.Exit, c.Exit) << c.Passes << ": " << r.Err;
        if (c.Exit != 0) {
            EXPECT_NE(r.Err.find("asks for " + std::to_string(c.Passes) + " passes"), std::string::npos)
                << c.Passes << ": " << r.Err;
            // The preset is refused for the batch as a whole, so the second input must have no
            // output either.
            EXPECT_FALSE(Exists(dir + "/out" + name + "/in.bmp")) << c.Passes;
        }
    }
}

// A preset that can be read only once: through a pipe and a named FIFO.
TEST(ApplyPresetCommand, TakesAPresetFromAPipeOrAFifo) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(12, 9, 3, Warm), FileFormat::Bmp);
    ASSERT_EQ(RunTool({"correct", dir + "/in.bmp", dir + "/direct.bmp", "--gamma", "1.4", "--save-preset",
                       dir + "/p.hvp"})
                  .Exit,
              0);
    const std::vector<uint8_t> preset = ReadBytes(dir + "/p.hvp");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int piped = WriteOnceInChild(preset, fds[1], "");
    // The reader sees the end of the data only when every write end is closed. This copy must go
    // before the tool starts, or the tool would wait for more bytes.
    close(fds[1]);
    const RunResult fromPipe =
        RunTool({"apply-preset", "/dev/stdin", dir + "/in.bmp", "--out-dir", dir + "/pipe"}, fds[0], 60);
    close(fds[0]);
    // The writer is collected only after the tool has run, since it may be blocked on a full pipe
    // until someone reads.
    Reap(piped);
    EXPECT_EQ(fromPipe.Exit, 0) << fromPipe.Err;
    const std::string fifo = dir + "/preset.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, so the writer runs in a child beside
    // the tool; in this process it would block before the tool could start.
    const int fed = WriteOnceInChild(preset, -1, fifo);
    const RunResult fromFifo =
        RunTool({"apply-preset", fifo, dir + "/in.bmp", "--out-dir", dir + "/fifo"}, -1, 60);
    Reap(fed);
    EXPECT_EQ(fromFifo.Exit, 0) << fromFifo.Err;
    for (const char *out : {"/pipe/in.bmp", "/fifo/in.bmp"})
        EXPECT_EQ(MaxDifference(ReadImage(dir + out), ReadImage(dir + "/direct.bmp")), 0) << out;
}

}  // namespace
}  // namespace tool::test
