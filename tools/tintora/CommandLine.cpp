/*
 * Parses a command's arguments against its table of options, prints help from that same table, and
 * converts option texts into numbers, rectangles, colours and polygons. ParseArgs checks only the
 * shape of the command line and keeps the values as text; the typed parsers run later on the texts
 * the caller fetches from ParsedArgs. Bad input ends in Fail with the usage exit code, so a parser
 * that returns has a usable value. The area options are both declared and read here, under the
 * same names.
 */
#include "CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ToolError.h"

namespace tool {

namespace {

// Does not return, so callers go on with the checked value without an else branch.
[[noreturn]] void Bad(const std::string &option, const std::string &text, const std::string &why) {
    Fail(Exit::Usage, "--" + option + " '" + text + "': " + why);
}

// The result points into definition.Options and is valid only while that list is left alone; null
// means no such long name.
const OptionSpec *Find(const CommandSpec &definition, const std::string &name) {
    for (const OptionSpec &o : definition.Options)
        if (o.Name == name) return &o;
    return nullptr;
}

// Breaks text at spaces to lines of at most 100 columns. firstColumn is where the caller's output
// already stands, and indent applies to the continuation lines. At column 95 a 4-letter word still
// fits (95 + 1 + 4 = 100), a 5-letter one moves down. Runs of whitespace become one space, a word
// longer than the line is left whole, and the newline is written even for empty text.
void Wrap(std::ostringstream &out, const std::string &text, size_t indent, size_t firstColumn) {
    constexpr size_t kWidth = 100;
    size_t column = firstColumn;
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word) {
        if (!first && column + 1 + word.size() > kWidth) {
            out << '\n' << std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out << ' ';
            ++column;
        }
        out << word;
        column += word.size();
        first = false;
    }
    out << '\n';
}

}  // namespace

// The last value wins when an option was repeated. A flag is stored with an empty text, so for a
// flag that was given this returns that text and not the fallback.
std::string ParsedArgs::Get(const std::string &name, const std::string &fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> ParsedArgs::All(const std::string &name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

// emplace leaves an existing name untouched, so values already held here win over those of other.
// Positional arguments are not taken over.
void ParsedArgs::Adopt(const ParsedArgs &other) {
    for (const auto &[name, values] : other.values_) values_.emplace(name, values);
}

// Values are stored under the long name whichever spelling was used, so lookups and the duplicate
// check need to know one name only. Options and positional arguments may be mixed freely until a
// bare "--".
ParsedArgs ParseArgs(const CommandSpec &definition, const std::vector<std::string> &args) {
    ParsedArgs parsed;
    const std::string hint = " (see 'tintora " + definition.Name + " --help')";
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" has fewer than two characters and so counts as positional. Anything longer
        // that starts with a dash is an option, unless "--" came before it.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name, value;
        bool inlineValue = false;
        const OptionSpec *option = nullptr;
        if (arg[1] != '-') {
            for (const OptionSpec &o : definition.Options)
                if (o.Short == arg[1]) option = &o;
            if (option == nullptr) Fail(Exit::Usage, "unknown option '" + arg.substr(0, 2) + "'" + hint);
            name = option->Name;
            // The rest of a short option is its value: "-j4" gives "4". Flags therefore cannot be
            // grouped, since the letters after the first would be a value and are refused below.
            if (arg.size() > 2) {
                value = arg.substr(2);
                inlineValue = true;
            }
        } else {
            name = arg.substr(2);
            // Splits at the first '=' only, so the value may contain more of them. "--name="
            // counts as a value given, an empty one.
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            option = Find(definition, name);
        }
        if (option == nullptr) Fail(Exit::Usage, "unknown option '--" + name + "'" + hint);
        if (option->ValueName.empty()) {
            if (inlineValue) Fail(Exit::Usage, "option '--" + name + "' takes no value" + hint);
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) Fail(Exit::Usage, "option '--" + name + "' needs a value" + hint);
            // Takes the next argument whatever it looks like, so a value may start with a dash, as
            // in "--area -5,0,10,10". Advancing i keeps it from being parsed again as an option.
            value = args[++i];
        }
        // A flag also pushes its empty value: that entry records that it was given and lets a
        // second use be noticed.
        auto &slot = parsed.values_[name];
        if (!slot.empty() && !option->Repeatable)
            Fail(Exit::Usage, "option '--" + name + "' given more than once" + hint);
        slot.push_back(value);
    }
    const size_t n = parsed.positional_.size();
    if (n < definition.MinPositional || n > definition.MaxPositional) {
        Fail(Exit::Usage, (n < definition.MinPositional ? "missing arguments" : "too many arguments") +
                              std::string("; usage: tintora ") + definition.Name + " " + definition.Usage +
                              hint);
    }
    return parsed;
}

// Lays out the usage line, summary, option table, details and exit codes from the definition.
// Hidden options are left out here, though ParseArgs still accepts them.
std::string HelpText(const CommandSpec &definition) {
    std::ostringstream out;
    out << "Usage: tintora " << definition.Name << ' ' << definition.Usage << "\n\n";
    Wrap(out, definition.Summary, 0, 0);
    out << "\nOptions:\n";
    constexpr size_t kColumn = 30;
    for (const OptionSpec &o : definition.Options) {
        if (o.Hidden) continue;
        std::string head = std::string("  ") + (o.Short != 0 ? std::string("-") + o.Short + ", " : "") +
                           "--" + o.Name + (o.ValueName.empty() ? "" : " " + o.ValueName);
        out << head;
        // Help texts start at column 30 with at least two spaces before them: a head of 28
        // characters shares the line, one of 29 pushes its help to the next.
        if (head.size() + 2 > kColumn) {
            out << '\n' << std::string(kColumn, ' ');
        } else {
            out << std::string(kColumn - head.size(), ' ');
        }
        Wrap(out, o.Help + (o.Repeatable ? " (may be repeated)" : ""), kColumn, kColumn);
    }
    out << "  --help" << std::string(kColumn - 8, ' ') << "show this text\n";
    if (!definition.Details.empty()) {
        out << '\n';
        // Each line of Details is a paragraph of its own and is wrapped, except that a line
        // starting with a space is printed as it stands, which preserves examples and tables.
        std::istringstream paragraphs(definition.Details);
        std::string line;
        while (std::getline(paragraphs, line)) {
            if (line.empty() || line[0] == ' ') {
                out << line << '\n';
            } else {
                Wrap(out, line, 0, 0);
            }
        }
    }
    if (!definition.ExitCodes.empty()) out << "\nExit codes:\n" << ExitCodeText(definition.ExitCodes);
    return out.str();
}

// Lines come out in the order of codes; a code without an entry in the table adds nothing.
std::string ExitCodeText(const std::vector<int> &codes) {
    struct Meaning {
        Exit Code;
        const char *Text;
    };
    static const Meaning kMeanings[] = {
        {Exit::Ok, "success"},
        {Exit::SomeFilesFailed, "at least one file failed (the others were done)"},
        {Exit::Usage, "bad command line"},
        {Exit::Input, "an input cannot be read, is damaged, or is not a supported image"},
        {Exit::Output,
         "an output cannot be written, exists without --force, or is the input without --in-place"},
        {Exit::Library, "the library refused the operation (the message names the status value)"},
        {Exit::Cancelled, "cancelled by Ctrl-C; no partial output is left"},
    };
    std::string text;
    for (int code : codes)
        for (const Meaning &m : kMeanings)
            if (static_cast<int>(m.Code) == code) {
                char head[16];
                std::snprintf(head, sizeof head, "  %-5d", code);
                text += head + std::string(m.Text) + "\n";
            }
    return text;
}

// Gives one part more than there are separators, keeping empty ones, and drops spaces wherever
// they stand: "1, 2,,3" gives "1", "2", "" and "3". Empty text gives a single empty part, so
// callers can rely on at least one; the number parsers then refuse an empty part.
std::vector<std::string> SplitList(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else if (c != ' ') {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

// The result is narrowed to 32 bits, so low and high must themselves lie within int32_t.
int32_t ParseInt(const std::string &option, const std::string &text, int64_t low, int64_t high) {
    if (text.empty()) Bad(option, text, "a number is needed");
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text left over after the digits, as in "12px", is refused. Without any digits end stays at
    // the start of the text, so that case is caught too.
    if (*end != '\0' || errno == ERANGE) Bad(option, text, "not a whole number");
    if (v < low || v > high)
        Bad(option, text, "must lie in " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<int32_t>(v);
}

double ParseReal(const std::string &option, const std::string &text) {
    if (text.empty()) Bad(option, text, "a number is needed");
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" and returns infinity on overflow; isfinite turns all of these
    // away.
    if (*end != '\0' || !std::isfinite(v)) Bad(option, text, "not a finite number");
    return v;
}

TRect ParseRect(const std::string &option, const std::string &text) {
    const auto parts = SplitList(text, ',');
    if (parts.size() != 4) Bad(option, text, "expected LEFT,TOP,RIGHT,BOTTOM");
    int32_t v[4];
    // The full int32_t range is allowed, negative edges included, because the image's size is not
    // known here.
    for (int i = 0; i < 4; ++i) v[i] = ParseInt(option, parts[i], INT32_MIN, INT32_MAX);
    // As the far edges are exclusive, "0,0,1,1" is a single pixel and "5,0,5,9" is empty.
    if (v[2] <= v[0] || v[3] <= v[1])
        Bad(option, text, "empty rectangle (RIGHT and BOTTOM are exclusive and must exceed LEFT and TOP)");
    return TRect{v[0], v[1], v[2], v[3]};
}

// Alpha stays 255 unless the text gives one. A single level sets all four channels, so "128" makes
// alpha 128 as well.
TPixelBytes ParseColour(const std::string &option, const std::string &text) {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    if (!text.empty() && text[0] == '#') {
        const std::string hex = text.substr(1);
        if (hex.size() != 6 && hex.size() != 8) Bad(option, text, "expected #RRGGBB or #RRGGBBAA");
        // Checked up front because strtoul would stop silently at a bad digit. The cast matters:
        // isxdigit is undefined for negative char values.
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c))) Bad(option, text, "not a hexadecimal colour");
        const auto byteAt = [&](size_t i) {
            return static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        };
        r = byteAt(0);
        g = byteAt(2);
        b = byteAt(4);
        if (hex.size() == 8) a = byteAt(6);
    } else {
        const auto parts = SplitList(text, ',');
        if (parts.size() == 1) {
            r = g = b = a = static_cast<uint8_t>(ParseInt(option, parts[0], 0, 255));
        } else if (parts.size() == 3 || parts.size() == 4) {
            r = static_cast<uint8_t>(ParseInt(option, parts[0], 0, 255));
            g = static_cast<uint8_t>(ParseInt(option, parts[1], 0, 255));
            b = static_cast<uint8_t>(ParseInt(option, parts[2], 0, 255));
            if (parts.size() == 4) a = static_cast<uint8_t>(ParseInt(option, parts[3], 0, 255));
        } else {
            Bad(option, text, "expected R,G,B, R,G,B,A, #RRGGBB or a single level");
        }
    }
    // Stored in the order blue, green, red, alpha: "#FF8000" becomes 0, 128, 255, 255.
    return TPixelBytes{{b, g, r, a}};
}

// Needs at least three points, and an even count so that each X has its Y. Points keep the order
// in which they were typed.
std::vector<PointF> ParsePolygon(const std::string &option, const std::string &text) {
    const auto parts = SplitList(text, ',');
    if (parts.size() < 6 || parts.size() % 2 != 0) Bad(option, text, "expected X1,Y1,X2,Y2,X3,Y3[,...]");
    std::vector<PointF> points;
    for (size_t i = 0; i < parts.size(); i += 2) {
        const double x = ParseReal(option, parts[i]);
        const double y = ParseReal(option, parts[i + 1]);
        // Bounds the magnitude, since ParseReal lets through any finite number.
        if (std::fabs(x) > 1e9 || std::fabs(y) > 1e9) Bad(option, text, "coordinates out of range");
        points.push_back(PointF{x, y});
    }
    return points;
}

// The text in what opens the help sentence, so it has to read as its subject. ParseAreaOptions
// looks these names up by the same spelling; change both together.
std::vector<OptionSpec> AreaOptions(const std::string &what) {
    return {
        {"area", "L,T,R,B", what + " is confined to this rectangle (right and bottom exclusive)"},
        {"area-ellipse", "",
         "narrow the area to the ellipse inscribed in its rectangle (the whole image without --area)"},
        {"area-polygon", "X1,Y1,X2,Y2,...",
         "narrow the area to this polygon (even-odd rule, pixel centres; its bounding box is the rectangle "
         "without --area)"},
    };
}

// Records just what was asked for. Rectangle, ellipse and polygon may be given together and are
// not combined here; without "--area", HasRect is not set, which leaves the default rectangle to
// whoever uses the request.
AreaRequest ParseAreaOptions(const ParsedArgs &args) {
    AreaRequest request;
    if (args.Has("area")) {
        request.HasRect = true;
        request.Rect = ParseRect("area", args.Get("area"));
    }
    request.Ellipse = args.Has("area-ellipse");
    if (args.Has("area-polygon")) request.Polygon = ParsePolygon("area-polygon", args.Get("area-polygon"));
    return request;
}

}  // namespace tool
