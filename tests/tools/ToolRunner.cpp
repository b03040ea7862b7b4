/*
 * Runs the tool in a forked child whose output goes to files, and reads those files once the child
 * has ended. TestPath derives a directory from the name of the running gtest test; TestDir empties
 * and creates it, while RunTool keeps its captures in a sibling directory. The other helpers make,
 * read and compare images and bytes, with pixels stored as blue, green, red and optional alpha.
 * RunTool needs TINTORA_TOOL in the environment.
 */
#include "ToolRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool::test {

namespace {

// A file that cannot be opened gives an empty string, not an error; ReadBytes behaves the same
// way.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Children go first because rmdir takes only empty directories. lstat does not follow symbolic
// links, so a link is removed itself and its target stays untouched.
void RemoveTree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string &name : ListDir(path)) RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

namespace {

// The running test's directory path, without creating it.
std::string TestPath() {
    // The environment variable takes precedence over the directory compiled in.
    const char *root = std::getenv("TINTORA_TOOLTEST_TMP");
    const std::string base = root != nullptr ? root : TINTORA_TOOLTEST_TMP_DIR;
    mkdir(base.c_str(), 0777);
    // gtest has a current test only while one runs, so this must not be called outside a test.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names; "A/B.C/0" becomes "A_B.C_0", a single
    // directory instead of nested ones.
    for (char &c : name)
        if (c == '/') c = '_';
    return base + "/" + name;
}

}  // namespace

std::string TestDir() {
    // Emptied once per test, on first use.
    static std::string prepared;
    const std::string dir = TestPath();
    // Later calls in the same test find the path unchanged and keep the files already written
    // there.
    if (dir != prepared) {
        RemoveTree(dir);
        mkdir(dir.c_str(), 0777);
        prepared = dir;
    }
    return dir;
}

RunResult RunTool(const std::vector<std::string> &args) {
    return RunTool(args, -1, 0);
}

RunResult RunTool(const std::vector<std::string> &args, int stdinFd, int timeoutSeconds) {
    // Looked up before the fork, so that a missing setting throws in the test process and not in
    // the child.
    const char *tool = std::getenv("TINTORA_TOOL");
    if (tool == nullptr) throw std::runtime_error("TINTORA_TOOL is not set");
    // Kept beside the test's directory so that listings of it stay clean.
    const std::string dir = TestPath() + ".run";
    mkdir(dir.c_str(), 0777);
    const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC drops the output of an earlier run in the same test.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(tool));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(tool, argv.data());
        // Reached only when execv fails, so a tool that cannot be started shows up as exit code
        // 127. _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    RunResult r;
    int status = 0;
    // Without a child the result keeps its initial Exit of -1.
    if (pid < 0) return r;
    struct rusage usage {};
    // wait4 with WNOHANG returns 0 while the child runs. Polling about every 10 ms makes 100
    // rounds a second, so a timeout of 5 kills at round 500. The loop then goes on until the
    // killed child is collected, which also fills status and usage.
    for (int waited = 0; timeoutSeconds > 0 && wait4(pid, &status, WNOHANG, &usage) == 0; ++waited) {
        if (waited == timeoutSeconds * 100) kill(pid, SIGKILL);
        usleep(10000);
    }
    // With no timeout the loop above never waits, so this blocking call collects the child.
    if (timeoutSeconds == 0 && wait4(pid, &status, 0, &usage) != pid) return r;
    r.PeakKb = usage.ru_maxrss;
    // A tool killed by SIGKILL, signal 9, gives 137.
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Slurp(outPath);
    r.Err = Slurp(errPath);
    return r;
}

Image MakeImage(int32_t width, int32_t height, int32_t channels, Rgba (*fn)(int32_t x, int32_t y)) {
    Image image;
    if (!image.Allocate(width, height, channels)) throw std::runtime_error("bad test image geometry");
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgba c = fn(x, y);
            // Pixels lie in memory as B, G, R, so the channels of c are stored in reverse; PixelAt
            // turns them back.
            uint8_t *p = image.Row(y) + x * channels;
            p[0] = c.B;
            p[1] = c.G;
            p[2] = c.R;
            if (channels == 4) p[3] = c.A;
        }
    }
    return image;
}

Rgba PixelAt(const Image &image, int32_t x, int32_t y) {
    const uint8_t *p = image.Row(y) + x * image.Channels;
    // Images without an alpha channel read as opaque. The position is not checked against the
    // image's size.
    return Rgba{p[2], p[1], p[0], image.Channels == 4 ? p[3] : static_cast<uint8_t>(255)};
}

void WriteImage(const std::string &path, const Image &image, FileFormat format) {
    std::vector<uint8_t> bytes;
    if (!EncodeImage(image, format, {95}, {}, bytes, nullptr))
        throw std::runtime_error("cannot encode " + path);
    WriteBytes(path, bytes);
}

Image ReadImage(const std::string &path) {
    return ReadImageFile(path).Pixels;
}

// Compares Width * Channels bytes of each row, so padding after a row has no influence. Identical
// images give 0.
int MaxDifference(const Image &a, const Image &b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Channels != b.Channels) return -1;
    int worst = 0;
    for (int32_t y = 0; y < a.Height; ++y)
        for (int32_t i = 0; i < a.Width * a.Channels; ++i)
            worst = std::max(worst, std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i])));
    return worst;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
    const std::string s = Slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Opening a FIFO for writing blocks until a reader opens it, and a large write blocks until the
// reader drains it, so both happen in a child. The returned process id is meant for Reap.
int WriteOnceInChild(const std::vector<uint8_t> &bytes, int fd, const std::string &fifo) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = fd >= 0 ? fd : open(fifo.c_str(), O_WRONLY);
        const bool ok =
            out >= 0 && write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        _exit(ok ? 0 : 1);
    }
    return pid;
}

// Killing a child that has already ended but was not yet collected does no harm; waitpid then
// removes it. Call it once per child, since the system may reuse the id afterwards.
void Reap(int child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Reads exactly four characters of type. Empty data gives 12 bytes: length 0, type and CRC.
std::vector<uint8_t> PngChunk(const char *type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> chunk;
    const auto put32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the start at offset 4 and the 4 bytes
    // added for the type.
    put32(static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

// lstat also finds a symbolic link whose target is missing.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A directory that cannot be opened gives an empty list. Names come in the order of readdir, which
// is not sorted.
std::vector<std::string> ListDir(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
}

}  // namespace tool::test
