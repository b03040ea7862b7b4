// The subcommands. Each takes the arguments after its name and returns the
// exit code; failures are thrown as ToolError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct Command {
    CommandSpec Definition;
    int (*Run)(const ParsedArgs &args);
};

// The most passes jpeg-filter --passes takes, and apply-preset takes from a
// preset unless --max-passes allows more: every pass searches the whole picture.
constexpr int32_t kMostPasses = 100;

// In the order --help lists them.
const std::vector<Command> &AllCommands();

Command CorrectCommand();
Command LayerCorrectCommand();
Command ColorizeCommand();
Command FillCommand();
Command FillOutsideCommand();
Command JpegFilterCommand();
Command ApplyPresetCommand();
Command ExtractCommand();
Command CurvesCommand();
Command LutCommand();

// The curve family named on the command line: a name or a number 1..5.
uint32_t ParseCurveFamily(const std::string &option, const std::string &text);
const char *CurveFamilyName(uint32_t family);

}  // namespace tool
