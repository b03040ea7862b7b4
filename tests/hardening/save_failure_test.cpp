// A save whose file may not grow beyond k bytes, for every k from 0 to the
// size of the new file: each save that cannot complete reports 5, leaves the
// file it would have replaced byte for byte as it was and leaves no partial
// file beside it; the save with room for the whole file replaces it.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "hardening/HardeningCalls.h"
#include "repeat/TestFiles.h"

namespace tintora {
namespace {

using test::Bytes;

class SaveFailure : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
    void TearDown() override { test::ResetLibraryState(); }
};

// Runs the saves in a child process, whose file-size limit can be set
// without touching the test runner; the child writes one line per fault to
// the pipe and the parent collects them.
std::string SaveUnderEveryLimit(const test::TempDir &dir, const std::string &file, uint32_t kind,
                                const Bytes &old, const Bytes &fresh) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        std::string faults;
        for (size_t k = 0; k <= fresh.size(); ++k) {
            limit.rlim_cur = static_cast<rlim_t>(k);
            setrlimit(RLIMIT_FSIZE, &limit);
            const int32_t status = TTRSaveLastProcessing(file.c_str(), kind);
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool room = k == fresh.size();
            const std::string at = "limit " + std::to_string(k) + ": ";
            if (status != (room ? TTR_OK : TTR_FILE_WRITE))
                faults += at + "status " + std::to_string(status) + "\n";
            if (test::ReadFileBytes(file) != (room ? fresh : old))
                faults += at + "the file is not the one expected\n";
            if (dir.Entries() != std::vector<std::string>{"saved.hvp"})
                faults += at + "another file was left\n";
        }
        ssize_t ignored = write(fds[1], faults.data(), faults.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string faults;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        faults.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) faults += "the child did not finish\n";
    return faults;
}

TEST_F(SaveFailure, AtEveryByteOfEveryKind) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly has no fork and no file-size limit";
#endif
    test::Scene scene;
    test::TempDir dir;
    const std::string file = dir.File("saved.hvp");
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        // The file on disk holds an earlier processing of the kind; the one
        // to be saved differs from it.
        test::FillEveryKind(scene);
        ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
        const Bytes old = test::ReadFileBytes(file);
        test::FillEveryKindDifferently(scene);
        ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
        const Bytes fresh = test::ReadFileBytes(file);
        ASSERT_NE(fresh, old);
        test::WriteFileBytes(file, old);

        EXPECT_EQ(SaveUnderEveryLimit(dir, file, kind, old, fresh), "");
    }
}

}  // namespace
}  // namespace tintora

#endif
