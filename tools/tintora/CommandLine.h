// Options of the subcommands: each command declares its options once, and the
// same table drives parsing and the --help text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Regions.h"
#include "tintora.h"

namespace tool {

struct OptionSpec {
    std::string Name;       // without the leading "--"
    std::string ValueName;  // empty: a flag that takes no value
    std::string Help;
    bool Repeatable = false;
    bool Hidden = false;  // testing aids, left out of --help
    char Short = 0;       // a one-letter form ("-j 4", "-j4"), 0 for none
};

struct CommandSpec {
    std::string Name;
    std::string Usage;  // after "tintora NAME "
    std::string Brief;  // one line for the command list
    std::string Summary;
    std::string Details;  // free text after the options
    std::vector<OptionSpec> Options;
    size_t MinPositional = 0;
    size_t MaxPositional = 0;    // SIZE_MAX: any number
    std::vector<int> ExitCodes;  // the exit codes the command can give, listed by its --help
};

class ParsedArgs {
public:
    bool Has(const std::string &name) const { return values_.count(name) != 0; }
    // The last value given, or fallback.
    std::string Get(const std::string &name, const std::string &fallback = {}) const;
    std::vector<std::string> All(const std::string &name) const;
    const std::vector<std::string> &Positional() const { return positional_; }
    // Takes the options of other that are not given here (all values of a
    // repeatable one), so that what was given here overrides them.
    void Adopt(const ParsedArgs &other);

private:
    friend ParsedArgs ParseArgs(const CommandSpec &, const std::vector<std::string> &);
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
};

// Throws a ToolError (Exit::Usage) for unknown options, missing values and a
// wrong number of positional arguments. "--help" is left to the caller.
ParsedArgs ParseArgs(const CommandSpec &definition, const std::vector<std::string> &args);
// The usage, the options, the details and the command's exit codes.
std::string HelpText(const CommandSpec &definition);
// "  CODE  meaning" lines for the given exit codes.
std::string ExitCodeText(const std::vector<int> &codes);

// Value parsers; each throws a usage error naming the option on bad input.
int32_t ParseInt(const std::string &option, const std::string &text, int64_t low, int64_t high);
double ParseReal(const std::string &option, const std::string &text);
// "L,T,R,B", right and bottom exclusive; refused when empty.
TRect ParseRect(const std::string &option, const std::string &text);
// "R,G,B", "R,G,B,A", "#RRGGBB", "#RRGGBBAA" or one level "V" for all four
// bytes; R,G,B gives a fourth byte of 255. Returned in the library's byte
// order (blue, green, red, fourth).
TPixelBytes ParseColour(const std::string &option, const std::string &text);
// "X1,Y1,X2,Y2,X3,Y3[,...]": at least three vertices.
std::vector<PointF> ParsePolygon(const std::string &option, const std::string &text);
std::vector<std::string> SplitList(const std::string &text, char separator);

// The shared area options (--area, --area-ellipse, --area-polygon).
std::vector<OptionSpec> AreaOptions(const std::string &what);
AreaRequest ParseAreaOptions(const ParsedArgs &args);

}  // namespace tool
