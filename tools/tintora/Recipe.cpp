/*
 * Writes chosen command-line options as recipe text and turns such text back into parsed
 * arguments. Reading rebuilds each line as a command-line argument and hands it to ParseArgs, so a
 * recipe obeys the same option rules as the command line. Errors found while reading leave as
 * Exit::Input, while a value that cannot be written to a recipe is a usage error.
 */
#include "Recipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ToolError.h"

namespace tool {

namespace {

constexpr const char *kHeader = "tintora-recipe 1";
constexpr const char *kBlanks = " \t\r";
// A recipe is a few lines; a larger file (a device, a picture given by
// mistake) is refused before it is held in memory.
constexpr size_t kMaxRecipeBytes = 64 * 1024;

std::string ReadRecipeText(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) Fail(Exit::Input, "cannot read recipe '" + path + "': " + std::strerror(errno));
    // One byte more than allowed is requested, so a file of exactly 65536 bytes passes while the
    // 65537th byte shows that a larger one is too big, without reading the rest.
    std::string text(kMaxRecipeBytes + 1, '\0');
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(f);
    if (failed) Fail(Exit::Input, "cannot read recipe '" + path + "': " + std::strerror(error));
    if (n > kMaxRecipeBytes)
        Fail(Exit::Input, "'" + path + "' is not a recipe: it is larger than " +
                              std::to_string(kMaxRecipeBytes / 1024) + " KB");
    text.resize(n);
    return text;
}

std::string Trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string RecipeText(const ParsedArgs &args, const std::vector<OptionSpec> &options) {
    std::string text = "# tintora correct: the analysis options of each picture\n";
    text += kHeader;
    text += '\n';
    for (const OptionSpec &option : options) {
        if (!args.Has(option.Name)) continue;
        if (option.ValueName.empty()) {
            text += option.Name + '\n';
            continue;
        }
        for (const std::string &value : args.All(option.Name)) {
            // Reading splits at line ends and trims each value, so a value with either would come
            // back changed.
            if (value.find_first_of("\r\n") != std::string::npos || Trimmed(value) != value)
                Fail(Exit::Usage, "--" + option.Name + " '" + value +
                                      "': a recipe keeps values without line breaks or outer blanks");
            text += option.Name + ' ' + value + '\n';
        }
    }
    return text;
}

ParsedArgs ReadRecipe(const std::string &path, const CommandSpec &definition) {
    const std::string text = ReadRecipeText(path);
    if (text.find('\0') != std::string::npos)
        Fail(Exit::Input, "'" + path + "' is not a recipe: it holds NUL bytes");
    std::vector<std::string> args;
    bool headerSeen = false;
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Carriage returns count as blanks, so files with CRLF line ends read the same.
        const std::string line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "recipe '" + path + "' line " + std::to_string(lineNumber) + ": ";
        if (!headerSeen) {
            // The whole line has to match, so a header with another number is refused too.
            if (line != kHeader) Fail(Exit::Input, where + "expected '" + kHeader + "', not '" + line + "'");
            headerSeen = true;
            continue;
        }
        const size_t blank = line.find_first_of(kBlanks);
        const std::string name = line.substr(0, blank);
        // Without this check "points=channels" would become "--points=channels" below, a second
        // spelling of the same option.
        if (name.find('=') != std::string::npos)
            Fail(Exit::Input, where + "'" + name + "': an option and its value are parted by a blank");
        const std::string value = blank == std::string::npos ? std::string() : Trimmed(line.substr(blank));
        // "clip 0.1,0.05" becomes "--clip=0.1,0.05" and "no-auto-detect" becomes
        // "--no-auto-detect"; joining with "=" keeps a value in the same argument as its option.
        const std::string arg = blank == std::string::npos ? "--" + name : "--" + name + "=" + value;
        try {
            // Parsed alone with the result discarded, so that an error can name its line.
            ParseArgs(definition, {arg});
        } catch (const ToolError &e) {
            Fail(Exit::Input, where + e.what());
        }
        args.push_back(arg);
    }
    if (!headerSeen) Fail(Exit::Input, "'" + path + "' is not a recipe: no '" + kHeader + "' line");
    try {
        // The joint parse gives the result and meets conflicts between lines, such as a repeated
        // option, which no single line shows; its message therefore has no line number.
        return ParseArgs(definition, args);
    } catch (const ToolError &e) {
        Fail(Exit::Input, "recipe '" + path + "': " + e.what());
    }
}

}  // namespace tool
