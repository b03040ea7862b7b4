// The subcommands. Each takes the arguments after its name and returns the
// exit code; failures are thrown as ToolError.
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct Command {
    CommandSpec Definition;
    int (*Run)(const ParsedArgs &args);
};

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
