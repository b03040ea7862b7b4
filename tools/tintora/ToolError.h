// Exit codes of the tool and the error that carries one up to main().
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

// Each kind of failure has its own exit code so that scripts can tell a typo
// from a damaged file or a refused operation.
enum class Exit : int {
    Ok = 0,
    SomeFilesFailed = 1,  // a batch finished, but at least one file failed
    Usage = 2,            // bad command line
    Input = 3,            // an input file cannot be read or is not a supported image
    Output = 4,           // an output cannot be written, exists without --force, or is the input
    Library = 5,          // the library refused the operation (status named in the message)
    Cancelled = 130,      // interrupted (Ctrl-C); no output was left behind
};

class ToolError : public std::runtime_error {
public:
    ToolError(Exit code, const std::string &message) : std::runtime_error(message), code_(code) {}
    Exit Code() const { return code_; }

private:
    Exit code_;
};

[[noreturn]] inline void Fail(Exit code, const std::string &message) {
    throw ToolError(code, message);
}

}  // namespace tool
