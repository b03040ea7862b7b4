// Outputs: replaced only when asked, the input only in place, nothing left
// behind by a cancelled or failed run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "OutputFile.h"
#include "ToolError.h"
#include "ToolRunner.h"

#if defined(__linux__)
// The test program's own umask, which the tool's code linked into it reaches
// too: it counts the calls and passes them on.
std::atomic<int> UmaskCalls{0};
// Defining umask in the program makes calls from the code linked into it resolve here instead of
// in the C library. The signature, with its noexcept, has to agree with the declaration in the
// system header.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++UmaskCalls;
    // The system call is made directly because calling umask here would call this function again.
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}
// Callers compare two readings, because the counter runs for the whole program and is never reset.
int UmaskCallCount() {
    return UmaskCalls;
}
#else
// Without the replacement above there is nothing to count, so the difference between two readings
// is 0 on other platforms.
int UmaskCallCount() {
    return 0;
}
#endif

namespace tool::test {
namespace {

// The largest picture in these tests is 9 x 40, where green reaches 60 + 39 * 5 = 255, the last
// value that fits a byte. A taller picture would wrap.
Rgba Ramp(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(50 + x * 5), static_cast<uint8_t>(60 + y * 5),
                static_cast<uint8_t>(70 + x + y)};
}

// Sorting a copy lets directory listings be compared whole, whatever order the names were read in.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// "@" at the start of an argument stands for the test directory.
std::vector<std::string> InDir(const std::string &dir, const std::vector<std::string> &args) {
    // Only a leading "@" is replaced: with the directory /t, "@/in.bmp" becomes /t/in.bmp, and
    // options pass through unchanged.
    std::vector<std::string> out;
    for (std::string a : args) {
        if (!a.empty() && a[0] == '@') a = dir + a.substr(1);
        out.push_back(a);
    }
    return out;
}

// Returns the file type and permission bits together. With followLinks false a symbolic link is
// described itself instead of the file it leads to. A path that cannot be examined gives 0, which
// is neither a regular file nor a link, so the type checks on it fail.
mode_t ModeOf(const std::string &path, bool followLinks = true) {
    struct stat st {};
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return 0;
    return st.st_mode;
}

TEST(OutputFile, ReplacesAnExistingOutputOnlyWithForce) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
    // These three bytes are not a picture, so reading a width of 8 from this name after the forced
    // run proves that the file was replaced.
    WriteBytes(dir + "/out.bmp", {'o', 'l', 'd'});
    const RunResult refused = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp"});
    EXPECT_EQ(refused.Exit, 4);
    EXPECT_NE(refused.Err.find("exists; use --force"), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadBytes(dir + "/out.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    const RunResult forced = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--force"});
    ASSERT_EQ(forced.Exit, 0) << forced.Err;
    EXPECT_EQ(ReadImage(dir + "/out.bmp").Width, 8);
    // Comparing the whole listing also catches a temporary file left beside the output.
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

TEST(OutputFile, OverwritesTheInputOnlyInPlace) {
    const std::string dir = TestDir();
    const Image original = MakeImage(8, 6, 3, Ramp);
    WriteImage(dir + "/in.bmp", original, FileFormat::Bmp);
    // 0640 differs from the usual mode of a new file, so the check at the end can tell kept bits
    // from default ones.
    chmod((dir + "/in.bmp").c_str(), 0640);
    // The second spelling, with "/./", names the same file by a different string, so comparing the
    // paths as text would not be enough to detect it. It also shows that --force does not stand in
    // for --in-place.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"correct", dir + "/in.bmp", dir + "/in.bmp"},
          std::vector<std::string>{"correct", dir + "/in.bmp", dir + "/./in.bmp", "--force"}}) {
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.Exit, 4) << args.back();
        EXPECT_NE(r.Err.find("is the input file; use --in-place"), std::string::npos) << r.Err;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/in.bmp"), original), 0);
    }
    const RunResult r = RunTool({"correct", "--in-place", dir + "/in.bmp"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The correction must really alter this picture, otherwise an in-place run that wrote nothing
    // would pass.
    EXPECT_GT(MaxDifference(ReadImage(dir + "/in.bmp"), original), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/in.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.bmp"}));
}

TEST(OutputFile, CancelledRunLeavesNoFile) {
    struct Case {
        const char *Name;
        std::vector<std::string> Args;  // "@" stands for the test directory
    };
    // The picture is 40 rows high, so 1, 20 and 40 stop the run at its first, a middle and its
    // last row. At row 40 the preset must not have been written either.
    const Case cases[] = {
        {"first row", {"correct", "@/in.png", "@/out.png", "--test-interrupt-at", "1"}},
        {"middle row", {"correct", "@/in.png", "@/out.png", "--test-interrupt-at", "20"}},
        {"last row, with a preset",
         {"correct", "@/in.png", "@/out.png", "--save-preset", "@/p.hvp", "--test-interrupt-at", "40"}},
        {"in place", {"correct", "--in-place", "@/in.png", "--test-interrupt-at", "5"}},
    };
    for (const Case &c : cases) {
        const std::string dir = TestDir();
        const Image original = MakeImage(9, 40, 3, Ramp);
        WriteImage(dir + "/in.png", original, FileFormat::Png);
        std::vector<std::string> args;
        for (std::string a : c.Args) {
            if (a[0] == '@') a = dir + a.substr(1);
            args.push_back(a);
        }
        const RunResult r = RunTool(args);
        // 130 is the shell convention for a run ended by an interrupt: 128 plus signal number 2.
        EXPECT_EQ(r.Exit, 130) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find("cancelled; no output written"), std::string::npos) << c.Name << ": " << r.Err;
        // With the input as the only name allowed, this covers the output, the preset and
        // temporary files at once.
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.png"})) << c.Name;
        // For the in-place case this shows that the input is not touched until the run is
        // complete.
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/in.png"), original), 0) << c.Name;
    }
}

TEST(OutputFile, FailedWriteLeavesNoFile) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
    // The parent directory does not exist, and the run must fail instead of creating it.
    const RunResult r = RunTool({"correct", dir + "/in.bmp", dir + "/missing/out.bmp"});
    EXPECT_EQ(r.Exit, 4);
    EXPECT_NE(r.Err.find("cannot create a file in"), std::string::npos) << r.Err;
    // A refused preset name stops the run before the image is written.
    const RunResult p = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--save-preset", dir});
    EXPECT_EQ(p.Exit, 4);
    EXPECT_NE(p.Err.find("is a directory"), std::string::npos) << p.Err;
    // The name out.bmp was valid in itself, so its absence shows that the bad preset name was
    // found before the picture was put in place.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.bmp"}));
}

// Names whose last part is as long as the file system allows are written,
// the outputs of every command alike.
TEST(OutputFile, LongestLegalNames) {
    // 251 characters and a four-character extension make 255, the usual limit for one name. A
    // temporary name formed by adding to the output's name would be too long to create.
    const std::string longest(251, 'n');
    struct Case {
        const char *Name;
        std::vector<std::string> Args;
        // For the batch case this includes the output directory, as the file keeps the name of its
        // input there.
        std::string Written;  // in the test directory
    };
    const Case cases[] = {
        {"picture", {"correct", "@/in.bmp", "@/" + longest + ".bmp"}, longest + ".bmp"},
        {"preset",
         {"correct", "@/in.bmp", "@/out.bmp", "--save-preset", "@/" + longest + ".hvp"},
         longest + ".hvp"},
        {"chart",
         {"curves", "--points", "0,96:150,255", "--plot", "@/" + longest + ".svg"},
         longest + ".svg"},
        {"batch",
         {"apply-preset", "@/p.hvp", "@/" + longest + ".png", "--out-dir", "@/out", "-j", "2"},
         "out/" + longest + ".png"},
    };
    for (const Case &c : cases) {
        // Each case has its own directory, so files written by one case are not found by the next,
        // which runs without --force.
        const std::string dir = TestDir() + "/" + c.Name;
        mkdir(dir.c_str(), 0777);
        WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
        WriteImage(dir + "/" + longest + ".png", MakeImage(8, 6, 3, Ramp), FileFormat::Png);
        // This run supplies the preset that the batch case applies; the other cases leave it
        // unused.
        ASSERT_EQ(RunTool({"correct", dir + "/in.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit,
                  0);
        const RunResult r = RunTool(InDir(dir, c.Args));
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        EXPECT_GT(ReadBytes(dir + "/" + c.Written).size(), 0u) << c.Name;
        // rfind with position 0 looks only at the start of the name and gives 0 when it begins
        // with a dot. Such a name would be a hidden temporary file left behind.
        for (const std::string &name : ListDir(dir))
            EXPECT_NE(name.rfind(".", 0), 0u) << c.Name << ": " << name;
    }
}

// An output named through symbolic links (absolute, relative to the link's own
// directory, a chain of them) replaces the file they lead to, which keeps its
// permission bits; the links stay. A link to no file yet creates that file.
TEST(OutputFile, ThroughSymbolicLinks) {
    struct Case {
        const char *Name;
        std::vector<std::string> Args;
        // Empty when the output is named directly, which skips the check that the link is still
        // there.
        std::string Link;    // named as the output
        std::string Target;  // the file it leads to
        // The input is 8 pixels wide and the old target 3, so 8 means the target was replaced. The
        // in-place case reads the target itself and therefore expects 3.
        int32_t Width = 8;   // of the picture written there; 0: a preset
    };
    const Case cases[] = {
        {"the file itself", {"correct", "@/in.bmp", "@/real/out.bmp", "--force"}, "", "real/out.bmp"},
        {"absolute link",
         {"correct", "@/in.bmp", "@/absolute.bmp", "--force"},
         "absolute.bmp",
         "real/out.bmp"},
        {"relative link in another directory",
         {"correct", "@/in.bmp", "@/links/up.bmp", "--force"},
         "links/up.bmp",
         "real/out.bmp"},
        {"chain", {"correct", "@/in.bmp", "@/links/chain.bmp", "--force"}, "links/chain.bmp", "real/out.bmp"},
        {"preset",
         {"correct", "@/in.bmp", "@/x.bmp", "--save-preset", "@/links/preset.hvp", "--force"},
         "links/preset.hvp",
         "real/p.hvp",
         0},
        {"batch with workers",
         {"apply-preset", "@/p.hvp", "@/in.bmp", "@/b.bmp", "--out-dir", "@/links", "--force", "-j", "2"},
         "links/in.bmp",
         "real/out.bmp"},
        {"in place through a link",
         {"correct", "--in-place", "@/links/chain.bmp"},
         "links/chain.bmp",
         "real/out.bmp",
         3},
        {"link to no file yet",
         {"correct", "@/in.bmp", "@/links/later.bmp"},
         "links/later.bmp",
         "real/new.bmp"},
    };
    for (const Case &c : cases) {
        const std::string dir = TestDir() + "/" + std::to_string(&c - cases);
        mkdir(dir.c_str(), 0777);
        mkdir((dir + "/real").c_str(), 0777);
        mkdir((dir + "/links").c_str(), 0777);
        WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
        WriteImage(dir + "/b.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
        ASSERT_EQ(RunTool({"correct", dir + "/in.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp"}).Exit,
                  0);
        // The picture was only a by-product of making the preset. Removing it lets the cases that
        // write x.bmp do so without meeting an old one.
        unlink((dir + "/x.bmp").c_str());
        WriteImage(dir + "/real/out.bmp", MakeImage(3, 2, 3, Ramp), FileFormat::Bmp);
        WriteBytes(dir + "/real/p.hvp", {'o', 'l', 'd'});
        // The targets get bits that a replacement has to carry over, since a newly created file
        // would normally have others.
        for (const char *file : {"/real/out.bmp", "/real/p.hvp"}) chmod((dir + file).c_str(), 0640);
        ASSERT_EQ(symlink((dir + "/real/out.bmp").c_str(), (dir + "/absolute.bmp").c_str()), 0);
        // A relative target is resolved from the directory of the link, not from the working
        // directory of the run. chain.bmp leads to up.bmp beside it and from there to
        // ../real/out.bmp, so following it takes two steps.
        ASSERT_EQ(symlink("../real/out.bmp", (dir + "/links/up.bmp").c_str()), 0);
        ASSERT_EQ(symlink("up.bmp", (dir + "/links/chain.bmp").c_str()), 0);
        ASSERT_EQ(symlink("../real/p.hvp", (dir + "/links/preset.hvp").c_str()), 0);
        ASSERT_EQ(symlink("up.bmp", (dir + "/links/in.bmp").c_str()), 0);
        // The target does not exist yet, so the link dangles until the run creates real/new.bmp.
        ASSERT_EQ(symlink("../real/new.bmp", (dir + "/links/later.bmp").c_str()), 0);
        // Both listings are taken after the setup and before the run, so any difference afterwards
        // comes from the run.
        const std::vector<std::string> links = ListDir(dir + "/links");
        const std::vector<std::string> top = Sorted(ListDir(dir));

        const RunResult r = RunTool(InDir(dir, c.Args));
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        EXPECT_TRUE(c.Link.empty() || S_ISLNK(ModeOf(dir + "/" + c.Link, false))) << c.Name;
        // The target is examined without following links, so it must be a regular file and not a
        // link put in its place.
        const mode_t mode = ModeOf(dir + "/" + c.Target, false);
        EXPECT_TRUE(S_ISREG(mode)) << c.Name;
        // The new file had no earlier bits to keep, so it is exempt from the 0640 check.
        EXPECT_TRUE(c.Target == "real/new.bmp" || (mode & 0777) == 0640)
            << c.Name << std::oct << ": " << mode;
        if (c.Width == 0) {
            // The old preset was three bytes long, so a larger file means it was replaced.
            EXPECT_GT(ReadBytes(dir + "/" + c.Target).size(), 3u) << c.Name;
        } else {
            EXPECT_EQ(ReadImage(dir + "/" + c.Target).Width, c.Width) << c.Name;
        }
        // Nothing left beside the links or the files.
        EXPECT_EQ(ListDir(dir + "/links").size(), links.size() + (c.Link == "links/in.bmp" ? 1 : 0))
            << c.Name;
        // The directory starts with out.bmp and p.hvp; only the dangling link adds a third file.
        EXPECT_EQ(ListDir(dir + "/real").size(), c.Target == "real/new.bmp" ? 3u : 2u) << c.Name;
        std::vector<std::string> topAfter = Sorted(ListDir(dir));
        // The preset case writes x.bmp as its ordinary output, so it is left out before the
        // listings are compared.
        topAfter.erase(std::remove(topAfter.begin(), topAfter.end(), "x.bmp"), topAfter.end());
        EXPECT_EQ(topAfter, top) << c.Name;
    }
}

// A loop of links, and a link whose file exists without --force, are refused
// and nothing is written.
TEST(OutputFile, LinksThatCannotBeFollowedOrMayNotBeReplaced) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
    WriteBytes(dir + "/real.bmp", {'o', 'l', 'd'});
    // The two links lead to each other, so no file is ever reached, and --force must not turn this
    // into a replacement of the link.
    ASSERT_EQ(symlink("loop2.bmp", (dir + "/loop1.bmp").c_str()), 0);
    ASSERT_EQ(symlink("loop1.bmp", (dir + "/loop2.bmp").c_str()), 0);
    ASSERT_EQ(symlink("real.bmp", (dir + "/link.bmp").c_str()), 0);
    const RunResult loop = RunTool({"correct", dir + "/in.bmp", dir + "/loop1.bmp", "--force"});
    EXPECT_EQ(loop.Exit, 4) << loop.Err;
    // The expected text is taken from the system, because its wording differs between platforms.
    EXPECT_NE(loop.Err.find(std::strerror(ELOOP)), std::string::npos) << loop.Err;
    // The link itself is no picture, but the file behind it exists, so the run needs --force just
    // as it would for that file's own name.
    const RunResult kept = RunTool({"correct", dir + "/in.bmp", dir + "/link.bmp"});
    EXPECT_EQ(kept.Exit, 4) << kept.Err;
    EXPECT_NE(kept.Err.find("exists; use --force"), std::string::npos) << kept.Err;
    EXPECT_EQ(ReadBytes(dir + "/real.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/loop1.bmp", false)));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/link.bmp", false)));
    EXPECT_EQ(Sorted(ListDir(dir)),
              (std::vector<std::string>{"in.bmp", "link.bmp", "loop1.bmp", "loop2.bmp", "real.bmp"}));
}

// A new output gets 0666 less the umask, a replaced one the permission bits it
// had, whatever the umask; the process-wide umask is never touched.
TEST(OutputFile, PermissionBitsWithoutTouchingTheUmask) {
    const std::string dir = TestDir();
    WriteBytes(dir + "/kept", {'o', 'l', 'd'});
    chmod((dir + "/kept").c_str(), 0604);
    // The mask 027 separates the two rules. A new file gets 0666 without those bits, which is
    // 0640, while applying the mask to the replaced file would turn its 0604 into 0600.
    const mode_t oldMask = ::umask(027);
    // Read after the mask is set, because that call passes through the counter as well.
    const int callsBefore = UmaskCallCount();
    for (const char *name : {"kept", "fresh"}) {
        PendingOutput out(dir + "/" + name, true);
        out.Write({'n', 'e', 'w'});
        out.Commit();
    }
    // Taken before the old mask is restored, which would add one more call. The checks follow the
    // restoration, so a failed one cannot leave the changed mask to later tests.
    const int calls = UmaskCallCount() - callsBefore;
    ::umask(oldMask);
    // 07777 also takes in the set-user, set-group and sticky bits, which must not appear on either
    // file.
    EXPECT_EQ(ModeOf(dir + "/kept") & 07777, 0604u);
    EXPECT_EQ(ModeOf(dir + "/fresh") & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir + "/kept"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"fresh", "kept"}));
    EXPECT_EQ(calls, 0) << "the process-wide umask is left alone";
}

}  // namespace
}  // namespace tool::test
