// scripts/setup.sh against stand-ins for apt-get, dpkg-query and sudo: it
// never lets apt remove an installed package to make room for a wanted one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// The tree's root: the samples directory's parent.
std::string SourceDir() {
    const std::string samples = TINTORA_SAMPLES_DIR;
    return samples.substr(0, samples.find_last_of('/'));
}

void WriteScript(const std::string &path, const std::string &body) {
    const std::string text = "#!/bin/sh\n" + body;
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    chmod(path.c_str(), 0755);
}

std::string Text(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// An apt-get that, asked to install, must remove an installed package: it
// refuses when told --no-remove (as apt-get does) and otherwise "removes" it.
TEST(SetupScript, NeverLetsAptRemoveAPackage) {
    const std::string dir = TestDir();
    const std::string bin = dir + "/bin", log = dir + "/apt.log";
    mkdir(bin.c_str(), 0777);
    WriteScript(bin + "/dpkg-query", "exit 1\n");
    WriteScript(bin + "/sudo", "exec \"$@\"\n");
    WriteScript(bin + "/apt-get",
                "echo \"apt-get $*\" >> '" + log +
                    "'\n"
                    "case \"$*\" in *install*) ;; *) exit 0 ;; esac\n"
                    "case \" $* \" in *' --no-remove '*)\n"
                    "  echo 'E: Packages need to be removed but remove is disabled.' >&2; exit 100 ;;\n"
                    "esac\n"
                    "echo 'removed an installed package' >> '" +
                    log + "'\n");
    const std::string command = "PATH='" + bin + "':\"$PATH\" bash '" + SourceDir() +
                                "/scripts/setup.sh' style >'" + dir + "/out' 2>'" + dir + "/err'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = Text(dir + "/err"), apt = Text(log);
    EXPECT_EQ(apt.find("removed an installed package"), std::string::npos) << apt;
    EXPECT_NE(apt.find("install"), std::string::npos) << apt;
    EXPECT_NE(err.find("nothing was removed"), std::string::npos) << err;
    EXPECT_NE(err.find("clang-format"), std::string::npos) << err;
}

}  // namespace
}  // namespace tool::test
