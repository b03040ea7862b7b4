// curves: the tone curves of the five families through three points, drawn
// as an SVG chart or printed as tables.
//
// Every table comes from the library itself: a 256 x 1 gray ramp (pixel x has
// level x in every channel) is colour-corrected with three one-pixel
// reference areas. A black area on pixel BX and a white area on pixel WX, both
// with pick mode 1 and target mode 1, measure exactly BX and WX and map them to
// BY and WY; a colour area on pixel MX with middle-target mode 1 maps MX to MY.
// Since BX < MX < WX the correction draws each channel's table as a tone curve
// through the three points, so the corrected ramp is the table. Any integer
// points with 0 <= BX < MX < WX <= 255 and outputs 0..255 can be drawn.
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "Commands.h"
#include "Image.h"
#include "OutputFile.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

// One control point of the curve: input level X is to come out as level Y. ParsePoint keeps both
// in 0..255, which the narrowing casts further down rely on.
struct CurvePoint {
    int32_t X;
    int32_t Y;
};

using Table = std::array<uint8_t, 256>;

// Indexed directly by family number, so slot 0 is an empty filler and the order must follow the
// library's numbering. A further family needs an entry here, or Svg would read past the end.
const char *kFamilyColours[] = {"", "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd"};

// A text without a colon is a level that maps to itself: find gives npos, substr(0, npos) is the
// whole text, and Y copies X. So "255" becomes 255 to 255, while "96:140" becomes 96 to 140. The
// same shorthand works for the middle point.
CurvePoint ParsePoint(const std::string &text) {
    const size_t colon = text.find(':');
    CurvePoint p;
    p.X = ParseInt("points", text.substr(0, colon), 0, 255);
    p.Y = colon == std::string::npos ? p.X : ParseInt("points", text.substr(colon + 1), 0, 255);
    return p;
}

// Gets one family's table by running the gray ramp through the library. The points must come in
// the order black, middle, white with strictly rising X, as RunCurves checks, so that the three
// reference areas fall on different pixels.
Table CurveThrough(uint32_t family, float param, const CurvePoint pts[3]) {
    const TCurveSetting setting{family, param};
    // The curve is chosen by this separate call and not through the parameters filled in below, so
    // it has to come before TTRDoImageOperation. Otherwise the ramp would be drawn with whichever
    // curve was set before.
    TTRSetCurve(&setting);
    Image ramp;
    // Cannot fail: 256 pixels of 3 bytes make a 768-byte row, already a multiple of 4 and far
    // below the size limit.
    ramp.Allocate(256, 1, 3);
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c) ramp.Row(0)[x * 3 + c] = static_cast<uint8_t>(x);
    // The same level goes into all four bytes, so the target is a neutral gray whatever the
    // channel order.
    const auto level = [](int32_t v) {
        const uint8_t b = static_cast<uint8_t>(v);
        return TPixelBytes{{b, b, b, b}};
    };
    // Right and bottom are exclusive, so a width of 1 covers pixel x alone. For x = 255 the right
    // edge is 256, exactly the ramp's width.
    const auto onePixel = [](int32_t x, int32_t kind) {
        TReferenceArea a{};
        SetAreaRect(a, TRect{x, 0, x + 1, 1});
        a.Kind = kind;
        return a;
    };
    // The areas are listed black, white, colour while pts runs black, middle, white, hence the
    // indices 0, 2, 1. The Kind of an area gives its role.
    const TReferenceArea areas[3] = {onePixel(pts[0].X, akBlack), onePixel(pts[2].X, akWhite),
                                     onePixel(pts[1].X, akColor)};
    TCorrectionParams p{};
    p.Size = sizeof p;
    p.Image = ramp.Info();
    // Source and destination are the same buffer, so the ramp is corrected in place and read back
    // from there below.
    p.DestBits = p.Image.Bits;
    p.AutoDetect = 0;
    p.Areas = areas;
    p.AreaCount = 3;
    p.WhiteMode = 1;
    p.BlackMode = 1;
    p.WhiteTarget = level(pts[2].Y);
    p.BlackTarget = level(pts[0].Y);
    p.WhiteTargetMode = 1;
    p.BlackTargetMode = 1;
    p.MidTarget = level(pts[1].Y);
    p.MidTargetMode = 1;
    p.Gamma = 1.0;
    CheckStatus(TTRDoImageOperation(ioColorCorrection, &p, nullptr),
                std::string("to draw the ") + CurveFamilyName(family) + " curve");
    Table t;
    // One byte per pixel is enough: the three channels start out equal and have equal targets, so
    // they share one curve.
    for (int x = 0; x < 256; ++x) t[x] = ramp.Row(0)[x * 3];
    return t;
}

// Builds the whole chart in memory. tables[i] must belong to families[i], and each family must be
// a valid index into kFamilyColours. The names come from CurveFamilyName and hold no characters
// that XML would need escaped.
std::string Svg(const std::vector<uint32_t> &families, const std::vector<Table> &tables,
                const CurvePoint pts[3], float param) {
    // The plot square spans x 64..576 and y 48..560 of the 720 x 620 canvas. The space to its
    // right takes the legend, the space below it the axis labels.
    constexpr double kLeft = 64, kTop = 48, kSize = 512;
    const auto sx = [&](double level) { return kLeft + level * kSize / 255.0; };
    // SVG's y axis points down, so the level is subtracted: level 0 lies at y = 560 and level 255
    // at y = 48.
    const auto sy = [&](double level) { return kTop + kSize - level * kSize / 255.0; };
    std::ostringstream s;
    s.setf(std::ios::fixed);
    // One decimal is fine enough for the curves, as neighbouring levels lie about two pixels apart
    // (512 / 255).
    s.precision(1);
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"620\" viewBox=\"0 0 720 620\" "
         "font-family=\"sans-serif\" font-size=\"13\">\n";
    s << "<rect width=\"720\" height=\"620\" fill=\"white\"/>\n";
    s << "<text x=\"" << kLeft << "\" y=\"28\" font-size=\"16\">Tone curves through (" << pts[0].X << ","
      << pts[0].Y << "), (" << pts[1].X << "," << pts[1].Y << "), (" << pts[2].X << "," << pts[2].Y
      << "), parameter " << param << "</text>\n";
    // Grid lines stand at 0, 32, 64 and so on up to 224. The last step, 256, is no valid level and
    // is pulled back to 255, so that the grid ends on the frame.
    for (int v = 0; v <= 256; v += 32) {
        const int level = v == 256 ? 255 : v;
        s << "<line x1=\"" << sx(level) << "\" y1=\"" << sy(0) << "\" x2=\"" << sx(level) << "\" y2=\""
          << sy(255) << "\" stroke=\"#e0e0e0\"/>\n";
        s << "<line x1=\"" << sx(0) << "\" y1=\"" << sy(level) << "\" x2=\"" << sx(255) << "\" y2=\""
          << sy(level) << "\" stroke=\"#e0e0e0\"/>\n";
        s << "<text x=\"" << sx(level) << "\" y=\"" << sy(0) + 18 << "\" text-anchor=\"middle\">" << level
          << "</text>\n";
        s << "<text x=\"" << sx(0) - 8 << "\" y=\"" << sy(level) + 4 << "\" text-anchor=\"end\">" << level
          << "</text>\n";
    }
    s << "<rect x=\"" << sx(0) << "\" y=\"" << sy(255) << "\" width=\"" << kSize << "\" height=\"" << kSize
      << "\" fill=\"none\" stroke=\"#808080\"/>\n";
    // The dashed diagonal is the identity: where a curve crosses it, the level is left unchanged.
    s << "<line x1=\"" << sx(0) << "\" y1=\"" << sy(0) << "\" x2=\"" << sx(255) << "\" y2=\"" << sy(255)
      << "\" stroke=\"#b0b0b0\" stroke-dasharray=\"4 4\"/>\n";
    s << "<text x=\"" << sx(127.5) << "\" y=\"" << sy(0) + 38
      << "\" text-anchor=\"middle\">input level</text>\n";
    // The text is drawn at the origin, turned there, then moved to x = 18 and the middle of the
    // axis (y = 304). With the rotation inside the translation, it turns about its own centre.
    s << "<text transform=\"translate(18 " << sy(127.5)
      << ") rotate(-90)\" text-anchor=\"middle\">output level"
      << "</text>\n";
    for (size_t i = 0; i < families.size(); ++i) {
        s << "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" << kFamilyColours[families[i]]
          << "\" data-family=\"" << CurveFamilyName(families[i]) << "\" points=\"";
        for (int x = 0; x < 256; ++x) s << (x ? " " : "") << sx(x) << "," << sy(tables[i][x]);
        s << "\"/>\n";
        // Legend rows are 22 units apart, the first at y = 68 and the fifth at y = 156.
        const double ly = kTop + 20 + 22.0 * static_cast<double>(i);
        s << "<line x1=\"" << kLeft + kSize + 16 << "\" y1=\"" << ly << "\" x2=\"" << kLeft + kSize + 40
          << "\" y2=\"" << ly << "\" stroke-width=\"3\" stroke=\"" << kFamilyColours[families[i]] << "\"/>\n";
        s << "<text x=\"" << kLeft + kSize + 46 << "\" y=\"" << ly + 4 << "\">"
          << CurveFamilyName(families[i]) << "</text>\n";
    }
    const char *names[3] = {"black", "middle", "white"};
    // Drawn after the curves so that the points stay visible on top of them.
    for (int i = 0; i < 3; ++i) {
        s << "<circle cx=\"" << sx(pts[i].X) << "\" cy=\"" << sy(pts[i].Y)
          << "\" r=\"5\" fill=\"black\"><title>" << names[i] << "</title></circle>\n";
    }
    s << "</svg>\n";
    return s.str();
}

// Checks every option, and whether the chart may be written, before the first curve is computed,
// so a usage error leaves no file and prints no table.
int RunCurves(const ParsedArgs &args) {
    if (!args.Has("points")) Fail(Exit::Usage, "--points BX[:BY],MX:MY,WX[:WY] is needed");
    const std::string text = args.Get("points");
    const auto parts = SplitList(text, ',');
    if (parts.size() != 3) Fail(Exit::Usage, "--points '" + text + "': expected BX[:BY],MX:MY,WX[:WY]");
    const CurvePoint pts[3] = {ParsePoint(parts[0]), ParsePoint(parts[1]), ParsePoint(parts[2])};
    // Equal levels are refused too: "0,0:10,255" would put the black and the colour area on the
    // same pixel. Together with the 0..255 limit this keeps the middle level within 1..254.
    if (!(pts[0].X < pts[1].X && pts[1].X < pts[2].X))
        Fail(Exit::Usage, "--points '" + text + "': the input levels must rise: black < middle < white");
    std::vector<uint32_t> families;
    if (args.Has("family")) {
        families.push_back(ParseCurveFamily("family", args.Get("family")));
    } else {
        // This order is also the order of the CSV columns, the polylines and the legend rows.
        families = {ctBezier, ctSmooth, ctLagrang, ctOrvel, ctCircle};
    }
    float param = 0.5f;
    if (args.Has("param")) {
        const double p = ParseReal("param", args.Get("param"));
        if (p < 0.0 || p > 1.0) Fail(Exit::Usage, "--param must lie in 0..1");
        param = static_cast<float>(p);
    }
    const bool force = args.Has("force");
    const std::string plot = args.Get("plot");
    if (!plot.empty()) {
        // Searching for a slash as well keeps a dot in a directory name from counting:
        // "out.d/chart" stops at the slash and has no extension, while "out.d/chart.SVG" gives
        // ".svg" and passes.
        const size_t dot = plot.find_last_of("./");
        std::string extension = dot == std::string::npos || plot[dot] != '.' ? "" : plot.substr(dot);
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which plain char can yield for non-ASCII bytes.
        for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".svg")
            Fail(Exit::Usage, "--plot '" + plot + "': the chart is written as SVG only; name it FILE.svg");
        CheckOutputAllowed(plot, {}, force, false);
    }

    std::vector<Table> tables;
    tables.reserve(families.size());
    for (uint32_t f : families) tables.push_back(CurveThrough(f, param, pts));

    if (!plot.empty()) {
        // The chart is complete before the output is opened, and the message follows Commit, so
        // "wrote" is printed only once that call has returned.
        const std::string svg = Svg(families, tables, pts, param);
        PendingOutput out(plot, force);
        out.Write(std::vector<uint8_t>(svg.begin(), svg.end()));
        out.Commit();
        if (!args.Has("quiet")) std::printf("wrote %s\n", plot.c_str());
    }
    // Without --plot the tables are the only result and are printed even if --table is missing.
    // --quiet silences just the "wrote" line, not the CSV.
    if (args.Has("table") || plot.empty()) {
        std::printf("level");
        for (uint32_t f : families) std::printf(",%s", CurveFamilyName(f));
        std::printf("\n");
        for (int x = 0; x < 256; ++x) {
            std::printf("%d", x);
            for (const Table &t : tables) std::printf(",%u", t[x]);
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

// Accepts a name or a number, compared exactly, so "Bezier" or "01" is refused. The loop needs the
// family constants to be consecutive from ctBezier to ctCircle.
uint32_t ParseCurveFamily(const std::string &option, const std::string &text) {
    for (uint32_t f = ctBezier; f <= ctCircle; ++f)
        if (text == CurveFamilyName(f) || text == std::to_string(f)) return f;
    Fail(Exit::Usage,
         "--" + option + " '" + text + "': expected bezier, smooth, lagrange, orvel, circle or 1..5");
}

// These words serve as option values, CSV headings and legend texts alike, so renaming one changes
// the command line as well. An unknown number gives "none" and not a null pointer, so callers can
// print the result directly.
const char *CurveFamilyName(uint32_t family) {
    switch (family) {
        case ctBezier:
            return "bezier";
        case ctSmooth:
            return "smooth";
        case ctLagrang:
            return "lagrange";
        case ctOrvel:
            return "orvel";
        case ctCircle:
            return "circle";
        default:
            return "none";
    }
}

Command CurvesCommand() {
    CommandSpec definition;
    definition.Name = "curves";
    definition.Brief = "tone curves through three points, as an SVG chart or tables";
    definition.Usage = "--points BX[:BY],MX:MY,WX[:WY] [--family F] [--param P] [--plot FILE.svg] [--table]";
    definition.Summary =
        "Draws the library's tone curves through a black, a middle and a white point: all five families, or "
        "one. Each point is INPUT:OUTPUT (0..255); a black or white point given as a single level maps to "
        "itself. The input levels must rise (black < middle < white), the outputs may lie in any order.";
    definition.Details =
        "Families: bezier (cubic Bezier), smooth (polyline smoothed by a moving average; P = window), "
        "lagrange (quadratic polynomial), orvel (polyline with its corner rounded by a circle; P = size), "
        "circle (circle arc between tangents; P = size, 0 = polyline).\n"
        "Without --plot the tables are printed as CSV: one row per input level, one column per family.";
    // The names here must match the strings RunCurves passes to Has and Get.
    definition.Options = {
        {"points", "BX[:BY],MX:MY,WX[:WY]", "the three points (required), e.g. 0,96:140,255"},
        {"family", "F",
         "only this family: bezier, smooth, lagrange, orvel, circle or 1..5 (default: all five)"},
        {"param", "P", "parameter of the smooth, orvel and circle families, 0..1 (default 0.5)"},
        {"plot", "FILE.svg", "write the chart as SVG"},
        {"table", "", "also print the tables as CSV when --plot is given"},
        {"force", "", "replace an existing chart"},
        {"quiet", "", "no summary line"},
    };
    definition.MinPositional = 0;
    definition.MaxPositional = 0;
    definition.ExitCodes = {0, 2, 4, 5};
    return {definition, RunCurves};
}

}  // namespace tool
