/*
 * Builds the table of subcommands once, on the first call, and hands out a reference to that same
 * list.
 */
#include "Commands.h"

namespace tool {

const std::vector<Command> &AllCommands() {
    static const std::vector<Command> commands = {
        CorrectCommand(),    LayerCorrectCommand(), ColorizeCommand(), FillCommand(),   FillOutsideCommand(),
        JpegFilterCommand(), ApplyPresetCommand(),  ExtractCommand(),  CurvesCommand(), LutCommand(),
    };
    return commands;
}

}  // namespace tool
