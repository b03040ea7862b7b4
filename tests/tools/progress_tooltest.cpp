// The progress bar: drawn on stderr only when it is a terminal, and only
// without --quiet.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// Runs the tool with stdout and stderr on a pseudo-terminal; returns what it printed.
std::string RunOnTerminal(const std::vector<std::string> &args, int &exitCode) {
    const char *tool = std::getenv("TINTORA_TOOL");
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(tool));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool, argv.data());
        _exit(127);
    }
    std::string screen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            screen.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return screen;
}

Rgba Noise(int32_t x, int32_t y) {
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return Rgba{static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 24)};
}

TEST(Progress, BarOnATerminalOnly) {
    const std::string dir = TestDir();
    // The bar waits until a job has run for a while, so the test asks for it
    // at once: on a fast processor this picture is done before the delay.
    WriteImage(dir + "/in.bmp", MakeImage(4000, 3000, 3, Noise), FileFormat::Bmp);
    int exitCode = -1;
    const std::string screen =
        RunOnTerminal({"correct", dir + "/in.bmp", dir + "/a.png", "--test-bar-at-once"}, exitCode);
    ASSERT_EQ(exitCode, 0) << screen;
    EXPECT_NE(screen.find(" ["), std::string::npos) << screen;
    EXPECT_NE(screen.find("100%"), std::string::npos) << screen;

    const std::string quiet = RunOnTerminal(
        {"correct", dir + "/in.bmp", dir + "/b.png", "--quiet", "--test-bar-at-once"}, exitCode);
    ASSERT_EQ(exitCode, 0) << quiet;
    EXPECT_EQ(quiet.find('['), std::string::npos) << quiet;

    const RunResult piped = RunTool({"correct", dir + "/in.bmp", dir + "/c.png", "--test-bar-at-once"});
    ASSERT_EQ(piped.Exit, 0) << piped.Err;
    EXPECT_EQ(piped.Err, "");
}

// A batch on a terminal: the bar tells the files done of the total and the
// time left, with one worker and with several.
TEST(Progress, BatchShowsFilesDoneAndTimeLeft) {
    const std::string dir = TestDir();
    WriteImage(dir + "/a.bmp", MakeImage(3000, 2000, 3, Noise), FileFormat::Bmp);
    WriteImage(dir + "/b.bmp", MakeImage(3000, 2000, 3, Noise), FileFormat::Bmp);
    WriteImage(dir + "/c.bmp", MakeImage(3000, 2000, 3, Noise), FileFormat::Bmp);
    int exitCode = -1;
    RunOnTerminal({"correct", dir + "/a.bmp", dir + "/x.bmp", "--save-preset", dir + "/p.hvp", "--quiet"},
                  exitCode);
    ASSERT_EQ(exitCode, 0);
    for (const char *jobs : {"1", "3"}) {
        const std::string screen =
            RunOnTerminal({"apply-preset", dir + "/p.hvp", dir + "/a.bmp", dir + "/b.bmp", dir + "/c.bmp",
                           "--out-dir", dir + "/out" + jobs, "-j", jobs},
                          exitCode);
        ASSERT_EQ(exitCode, 0) << screen;
        EXPECT_NE(screen.find("/3 files"), std::string::npos) << jobs << ": " << screen;
        EXPECT_NE(screen.find("s left"), std::string::npos) << jobs << ": " << screen;
        EXPECT_NE(screen.find("3 files: 3 corrected, 0 failed"), std::string::npos) << jobs << ": " << screen;
    }
}

}  // namespace
}  // namespace tool::test
