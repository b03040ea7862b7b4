// Outputs: replaced only when asked, the input only in place, nothing left
// behind by a cancelled or failed run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ToolRunner.h"

namespace tool::test {
namespace {

Rgba Ramp(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(50 + x * 5), static_cast<uint8_t>(60 + y * 5),
                static_cast<uint8_t>(70 + x + y)};
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(OutputFile, ReplacesAnExistingOutputOnlyWithForce) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
    WriteBytes(dir + "/out.bmp", {'o', 'l', 'd'});
    const RunResult refused = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp"});
    EXPECT_EQ(refused.Exit, 4);
    EXPECT_NE(refused.Err.find("exists; use --force"), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadBytes(dir + "/out.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    const RunResult forced = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--force"});
    ASSERT_EQ(forced.Exit, 0) << forced.Err;
    EXPECT_EQ(ReadImage(dir + "/out.bmp").Width, 8);
    EXPECT_EQ(Sorted(ListDir(dir)), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

TEST(OutputFile, OverwritesTheInputOnlyInPlace) {
    const std::string dir = TestDir();
    const Image original = MakeImage(8, 6, 3, Ramp);
    WriteImage(dir + "/in.bmp", original, FileFormat::Bmp);
    chmod((dir + "/in.bmp").c_str(), 0640);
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
        EXPECT_EQ(r.Exit, 130) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find("cancelled; no output written"), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.png"})) << c.Name;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/in.png"), original), 0) << c.Name;
    }
}

TEST(OutputFile, FailedWriteLeavesNoFile) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Ramp), FileFormat::Bmp);
    const RunResult r = RunTool({"correct", dir + "/in.bmp", dir + "/missing/out.bmp"});
    EXPECT_EQ(r.Exit, 4);
    EXPECT_NE(r.Err.find("cannot create a file in"), std::string::npos) << r.Err;
    // A refused preset name stops the run before the image is written.
    const RunResult p = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--save-preset", dir});
    EXPECT_EQ(p.Exit, 4);
    EXPECT_NE(p.Err.find("is a directory"), std::string::npos) << p.Err;
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"in.bmp"}));
}

}  // namespace
}  // namespace tool::test
