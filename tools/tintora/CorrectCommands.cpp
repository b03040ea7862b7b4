// correct and layer-correct: operation kinds 0 and 1.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "Batch.h"
#include "Commands.h"
#include "ImageFile.h"
#include "LutExport.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Recipe.h"
#include "Regions.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

// The automatic correction measures a copy of at least this many pixels
// (and under 2.25 times as many) whenever the picture has 4 times as many: large
// enough that the search depths stay a small share of the picture, small
// enough that averaging removes isolated specular and noisy pixels.
constexpr int64_t kMeasurePixels = 125000;
// A default search depth stays within this share of the pixels measured
// (depth 100 from 50000 pixels on, depth 50 from 25000, else depth 5).
constexpr int64_t kPixelsPerDepth = 500;

// The measured points and their targets travel in the colour correction's
// stored processing, behind its kind: the block TTRGetLastProcessing gives.
#pragma pack(push, 1)
struct ColourCorrectionBlock {
    // Packing keeps the fields end to end, so the block has the byte layout the library stores.
    // The assertion below fails the build if padding creeps in, because PrintPoints compares
    // sizeof this struct with the size the library reports.
    uint32_t Kind;
    TCorrectionTables Tables;
    // The one part PrintPoints reads; the tables before it and the gamma after it are declared so
    // that offset and total size come out right.
    TCorrectionPoints Points;
    double Gamma;
};
#pragma pack(pop)
static_assert(sizeof(ColourCorrectionBlock) ==
              sizeof(uint32_t) + sizeof(TCorrectionTables) + sizeof(TCorrectionPoints) + sizeof(double));

// The Kind of TCorrectionPoints when a middle point was used.
constexpr uint16_t kThreePoints = 7;

// Appended to the --white-mode help. The default it describes is computed by DefaultMode: 0.2 % is
// one in kPixelsPerDepth (1/500), so the text and the constant have to change together.
const char *kModeHelp =
    "0 leaves the point where it is. With an area: the pick mode 1 extreme pixel, 2 extreme pixel avoiding "
    "clipped ones, 3 mean colour of the area, 4 the opposite extreme avoiding clipping. Without an area the "
    "search depth of --points pixel: 1 and 2 the 5th most extreme pixel, 3 the 50th, 4 the 100th. Default: 2 "
    "with an area; without one the deepest search that stays within 0.2 % of the pixels measured (4 on "
    "photographs). The other --points measurements take any mode but 0 alike";
const char *kTargetModeHelp =
    "0 the target's colour at the measured brightness, 1 the target as given, 2 the measured colour at the "
    "target's brightness, 3 the point stays where it is";

// The names here are the strings ParseAnalysis asks for, so a new option needs an entry here and a
// read there. Through RecipeOptions it then also becomes part of what a recipe keeps. Only
// color-area is repeatable (the trailing true).
std::vector<OptionSpec> AnalysisOptions() {
    return {
        {"no-auto-detect", "",
         "do not search the whole image for a black or white point that has no area of its own"},
        {"white-mode", "0..4", std::string("how the white point is found: ") + kModeHelp},
        {"black-mode", "0..4", "how the black point is found, as --white-mode"},
        {"white-target", "COLOUR", "level the white point is mapped to (default 255)"},
        {"black-target", "COLOUR", "level the black point is mapped to (default 0)"},
        {"white-target-mode", "0..3",
         std::string("how the white target is used (default 1): ") + kTargetModeHelp},
        {"black-target-mode", "0..3", "how the black target is used (default 1), as --white-target-mode"},
        {"mid-target", "COLOUR", "colour the colour reference areas are mapped to (default 128)"},
        {"mid-target-mode", "0..3",
         "how the middle target is used, as --white-target-mode (default 0: the areas come out in the "
         "target's colour, keeping their brightness)"},
        {"white-area", "L,T,R,B", "white reference area: the white point is picked there"},
        {"black-area", "L,T,R,B", "black reference area: the black point is picked there"},
        {"gray-area", "L,T,R,B",
         "gray reference area: it comes out neutral, and each table becomes a tone curve through it"},
        {"color-area", "L,T,R,B",
         "colour reference area; the joint mean colour of these areas is mapped to --mid-target through tone "
         "curves (ignored when --gray-area is given)",
         true},
        {"gamma", "G",
         "brightness exponent applied after the tables, keeping channel proportions (default 1: none)"},
        {"curve", "FAMILY", "tone-curve family: bezier (default), smooth, lagrange, orvel, circle, or 1..5"},
        {"curve-param", "P", "parameter of the smooth, orvel and circle families, 0..1 (default 0.5)"},
    };
}

// The measurement's default shares, in percent of each channel's pixels:
// small enough that a well exposed picture keeps its colour, large enough
// that a few hundred stray pixels of a noisy picture decide nothing.
constexpr float kDefaultClipLow = 0.05f;
// In percent, not a fraction: of 12,000,000 pixels, 0.02 leaves 2,400 above the white point and
// 0.05 leaves 6,000 below the black point. The --clip help and the summary of correct quote both
// numbers.
constexpr float kDefaultClipHigh = 0.02f;

// The three method words are matched by ParsePointMethod. The choice also decides the route in
// CorrectImage: pixel runs on the built-in engine, the other two on an engine of their own.
std::vector<OptionSpec> PointOptions() {
    return {{"points", "METHOD",
             "how black and white points without areas are measured: balanced (default) takes each "
             "channel's levels that leave --clip percent of its pixels beyond them, ignoring isolated "
             "pixels, keeps a channel clipped by a cast from over-exposing the others, and bends the "
             "channels whose shadows lean further than a scene's colour would; channels does the same "
             "without these two rules; pixel takes the N-th brightest and darkest unclipped pixels by their "
             "byte sums (--white-mode, --black-mode), the library's classic measurement"},
            {"clip", "LOW[,HIGH]",
             "percent of each channel's pixels left below the black point and above the white point, "
             "0..50 each (default 0.05,0.02; one value for both ends)"}};
}

// Given to correct but not to layer-correct, which always measures the picture itself. The pixel
// counts in the text follow from kMeasurePixels and the loop in MeasureFactor.
std::vector<OptionSpec> MeasureOptions() {
    return {{"full-size", "",
             "with --points pixel: measure the picture itself; otherwise a picture of 500000 pixels or "
             "more is measured on a copy reduced by block averaging to 125000..280000 pixels"}};
}

// Keeps the order of the groups and of the options within them, which is the order of the help
// text. Names are not compared, so an option present in two groups would be listed twice.
std::vector<OptionSpec> Join(std::vector<std::vector<OptionSpec>> groups) {
    std::vector<OptionSpec> all;
    for (auto &g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

// What a recipe keeps: the options that decide how a picture is measured and
// corrected, in the order of the help text.
std::vector<OptionSpec> RecipeOptions() {
    // File, area and output options are left out: a recipe describes how to measure, not what to
    // read or write. As --recipe is not among them either, a recipe does not refer to another one.
    return Join({AnalysisOptions(), PointOptions(), MeasureOptions()});
}

// The definition a recipe file is read against. The positional limits stay at 0, so it has no room
// for picture names.
CommandSpec RecipeDefinition() {
    CommandSpec definition;
    definition.Name = "correct";
    definition.Options = RecipeOptions();
    return definition;
}

std::vector<OptionSpec> RecipeFileOptions() {
    return {{"recipe", "FILE",
             "take the analysis options from a recipe file; options given on the command line override "
             "the recipe's (all of its --color-area ones when any is given)"},
            {"save-recipe", "FILE",
             "also save the analysis options given (with those of --recipe) as a recipe file; with no IN "
             "only the recipe is written"}};
}

// Serves as the whole details text of layer-correct and as the opening of the one of correct.
const char *kColourDetails =
    "COLOUR is R,G,B or R,G,B,A (0..255 each), #RRGGBB, #RRGGBBAA, or one level V for every byte. Rectangles "
    "are LEFT,TOP,RIGHT,BOTTOM in pixels from the top-left corner, right and bottom exclusive; parts outside "
    "the image are ignored.";

// The analysis options with their defaults. ParseAnalysis fills it, ChooseModes settles the modes
// left at -1, and MakeParams turns it into library parameters. Curve and Points are not part of
// those parameters; they are set on an engine separately.
struct Analysis {
    int32_t AutoDetect = 1;
    int32_t WhiteMode = -1;  // -1: chosen for the image measured
    int32_t BlackMode = -1;
    TPixelBytes WhiteTarget{{255, 255, 255, 255}};
    TPixelBytes BlackTarget{{0, 0, 0, 0}};
    int32_t WhiteTargetMode = 1;
    int32_t BlackTargetMode = 1;
    TPixelBytes MidTarget{{128, 128, 128, 128}};
    int32_t MidTargetMode = 0;
    // MakeParams hands out a pointer into this vector, so the Analysis has to stay alive, and the
    // vector unchanged, until the library call has returned.
    std::vector<TReferenceArea> Areas;
    double Gamma = 1.0;
    TCurveSetting Curve{ctBezier, 0.5f};
    TPointMeasurement Points{pmBalanced, kDefaultClipLow, kDefaultClipHigh};
};

// The match is exact, including case. Fail throws, so no value is needed after it.
int32_t ParsePointMethod(const std::string &text) {
    if (text == "balanced") return pmBalanced;
    if (text == "channels") return pmChannels;
    if (text == "pixel") return pmPixel;
    Fail(Exit::Usage, "--points must be balanced, channels or pixel, not '" + text + "'");
}

float ParseClipShare(const std::string &text) {
    const double v = ParseReal("clip", text);
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(v >= 0.0 && v <= 50.0)) Fail(Exit::Usage, "--clip takes percentages in 0..50");
    return static_cast<float>(v);
}

// "0.1,0.05" sets low to 0.1 and high to 0.05. "0.1" sets both ends to 0.1; the high end does not
// stay at its default of 0.02. Three or more values are refused.
void ParseClip(const std::string &text, TPointMeasurement &points) {
    const std::vector<std::string> parts = SplitList(text, ',');
    if (parts.empty() || parts.size() > 2) Fail(Exit::Usage, "--clip takes LOW or LOW,HIGH");
    points.ClipLow = ParseClipShare(parts[0]);
    points.ClipHigh = parts.size() == 2 ? ParseClipShare(parts[1]) : points.ClipLow;
}

// image null: the rectangle is only parsed (a batch checks its options before
// it reads any picture).
void AddArea(Analysis &a, const std::string &option, const std::string &text, int32_t kind,
             const Image *image) {
    const TRect r = ParseRect(option, text);
    // Only possible once the picture's size is known, which is why a batch may pass its early
    // option check and still fail here for a single picture.
    if (image != nullptr) RequireInside(option, r, image->Width, image->Height);
    TReferenceArea area{};
    SetAreaRect(area, r);
    area.Kind = kind;
    a.Areas.push_back(area);
}

// Options not given keep the defaults of Analysis. It is called with a null image to check options
// before any picture is read, and again with the picture when it is corrected, so it must stay
// free of side effects other than throwing.
Analysis ParseAnalysis(const ParsedArgs &args, const Image *image) {
    Analysis a;
    if (args.Has("no-auto-detect")) a.AutoDetect = 0;
    // The accepted range starts at 0, so an explicit 0 (leave the point alone) stays distinct from
    // the -1 that ChooseModes replaces.
    if (args.Has("white-mode")) a.WhiteMode = ParseInt("white-mode", args.Get("white-mode"), 0, 4);
    if (args.Has("black-mode")) a.BlackMode = ParseInt("black-mode", args.Get("black-mode"), 0, 4);
    if (args.Has("white-target")) a.WhiteTarget = ParseColour("white-target", args.Get("white-target"));
    if (args.Has("black-target")) a.BlackTarget = ParseColour("black-target", args.Get("black-target"));
    if (args.Has("white-target-mode"))
        a.WhiteTargetMode = ParseInt("white-target-mode", args.Get("white-target-mode"), 0, 3);
    if (args.Has("black-target-mode"))
        a.BlackTargetMode = ParseInt("black-target-mode", args.Get("black-target-mode"), 0, 3);
    if (args.Has("mid-target")) a.MidTarget = ParseColour("mid-target", args.Get("mid-target"));
    if (args.Has("mid-target-mode"))
        a.MidTargetMode = ParseInt("mid-target-mode", args.Get("mid-target-mode"), 0, 3);
    if (args.Has("white-area")) AddArea(a, "white-area", args.Get("white-area"), akWhite, image);
    if (args.Has("black-area")) AddArea(a, "black-area", args.Get("black-area"), akBlack, image);
    if (args.Has("gray-area")) AddArea(a, "gray-area", args.Get("gray-area"), akGray, image);
    // One area for each value given, in the order given; without the option the loop does not run.
    // The other area options contribute at most one area each.
    for (const std::string &text : args.All("color-area")) AddArea(a, "color-area", text, akColor, image);
    if (args.Has("gamma")) {
        a.Gamma = ParseReal("gamma", args.Get("gamma"));
        if (a.Gamma <= 0.0) Fail(Exit::Usage, "--gamma must be above 0");
    }
    // The family and its parameter are independent: --curve alone keeps the parameter at 0.5, and
    // --curve-param alone applies to the bezier default.
    if (args.Has("curve")) a.Curve.CurveType = ParseCurveFamily("curve", args.Get("curve"));
    if (args.Has("curve-param")) {
        const double p = ParseReal("curve-param", args.Get("curve-param"));
        if (p < 0.0 || p > 1.0) Fail(Exit::Usage, "--curve-param must lie in 0..1");
        a.Curve.Param = static_cast<float>(p);
    }
    if (args.Has("points")) a.Points.Method = ParsePointMethod(args.Get("points"));
    if (args.Has("clip")) ParseClip(args.Get("clip"), a.Points);
    return a;
}

bool HasAreaOfKind(const Analysis &a, int32_t kind) {
    for (const TReferenceArea &area : a.Areas)
        if (area.Kind == kind) return true;
    return false;
}

// A point with an area of its own is picked there (mode 2: its extreme pixel
// avoiding clipped ones); a searched point takes the deepest search whose depth
// stays a small share of the pixels measured.
int32_t DefaultMode(bool hasArea, int64_t pixels) {
    // An area wins over any pixel count, since its point is picked inside the rectangle and no
    // search depth is involved.
    if (hasArea) return 2;
    // The limits are 100 * 500 = 50000 and 50 * 500 = 25000 pixels. A 300x200 picture (60000) gets
    // mode 4, a 200x150 one (30000) mode 3, and a 100x100 one (10000) mode 2.
    if (pixels >= 100 * kPixelsPerDepth) return 4;
    if (pixels >= 50 * kPixelsPerDepth) return 3;
    return 2;
}

// Has to be given the image that is really measured, the reduced copy where there is one, because
// the depth depends on its pixel count. White and black are settled separately, and a mode the
// user gave is left alone.
void ChooseModes(Analysis &a, const Image &measured) {
    // Widened before the multiplication: 50000 x 50000 is 2,500,000,000, more than an int32_t
    // holds.
    const int64_t pixels = static_cast<int64_t>(measured.Width) * measured.Height;
    if (a.WhiteMode < 0) a.WhiteMode = DefaultMode(HasAreaOfKind(a, akWhite), pixels);
    if (a.BlackMode < 0) a.BlackMode = DefaultMode(HasAreaOfKind(a, akBlack), pixels);
}

// 1 keeps the picture as it is; above that the factor of its reduced copy.
int32_t MeasureFactor(const Image &image) {
    // The loop tries the next factor and keeps it while the copy would still have kMeasurePixels.
    // For 4000x3000, factor 9 leaves 12,000,000 / 81 = 148148 pixels and is accepted, factor 10
    // would leave 120000 and is not, so the result is 9. A picture of 499999 pixels gives 124999
    // at factor 2 and stays at 1.
    const int64_t pixels = static_cast<int64_t>(image.Width) * image.Height;
    int32_t factor = 1;
    while (pixels / ((static_cast<int64_t>(factor) + 1) * (factor + 1)) >= kMeasurePixels) ++factor;
    return factor;
}

// The reference areas in the pixels of the reduced copy: every block the
// rectangle touches.
void ScaleAreas(Analysis &a, int32_t factor) {
    // Left and top round down, right and bottom round up. With factor 4 the rectangle 5,6,10,12
    // becomes 1,1,3,3. A rectangle that covers at least one pixel of the picture therefore never
    // shrinks to nothing. Negative edges count as 0.
    for (TReferenceArea &area : a.Areas) {
        const auto down = [factor](int32_t v) { return std::max(v, 0) / factor; };
        // The sum is formed in 64 bits, as adding factor - 1 to an edge near the int32_t limit
        // would overflow.
        const auto up = [factor](int32_t v) {
            return static_cast<int32_t>((std::max<int64_t>(v, 0) + factor - 1) / factor);
        };
        const TRect r{down(area.Left), down(area.Top), up(area.Right), up(area.Bottom)};
        SetAreaRect(area, r);
    }
}

// The result borrows the areas of a and must not outlive it. The modes are copied as they are, so
// ChooseModes has to run first or the library would be given -1. Samples, SampleCount and Area
// stay zero here; CorrectImage fills them in where they apply.
TCorrectionParams MakeParams(const Analysis &a, TImageInfo image) {
    TCorrectionParams p{};
    p.Size = sizeof p;
    p.Image = image;
    // Destination and source are the same buffer, so the correction happens in place.
    p.DestBits = p.Image.Bits;
    p.AutoDetect = a.AutoDetect;
    // An empty vector may return any pointer from data(), so the absence of areas is passed as an
    // explicit null.
    p.Areas = a.Areas.empty() ? nullptr : a.Areas.data();
    p.AreaCount = static_cast<int32_t>(a.Areas.size());
    p.WhiteMode = a.WhiteMode;
    p.BlackMode = a.BlackMode;
    p.WhiteTarget = a.WhiteTarget;
    p.BlackTarget = a.BlackTarget;
    p.WhiteTargetMode = a.WhiteTargetMode;
    p.BlackTargetMode = a.BlackTargetMode;
    p.MidTarget = a.MidTarget;
    p.MidTargetMode = a.MidTargetMode;
    p.Gamma = a.Gamma;
    return p;
}

// The bytes are stored blue, green, red, while the tool's notation is R,G,B, hence the reversed
// indices: bytes 10,30,20 print as "20,30,10".
std::string Rgb(const TPixelBytes &p) {
    return std::to_string(p.Bytes[2]) + "," + std::to_string(p.Bytes[1]) + "," + std::to_string(p.Bytes[0]);
}

// The measured points and their targets, from the stored processing.
void PrintPoints() {
    // Left uninitialised, since it is read only after the library has reported filling exactly
    // this many bytes. With any other result nothing is printed, and the command still succeeds.
    ColourCorrectionBlock block;
    if (TTRGetLastProcessing(ioColorCorrection, &block, sizeof block) != static_cast<int32_t>(sizeof block))
        return;
    const TCorrectionPoints &points = block.Points;
    std::printf("black point %s -> %s, white point %s -> %s", Rgb(points.BlackMeasured).c_str(),
                Rgb(points.BlackTarget).c_str(), Rgb(points.WhiteMeasured).c_str(),
                Rgb(points.WhiteTarget).c_str());
    if (points.Kind == kThreePoints)
        std::printf(", middle %s -> %s", Rgb(points.MidMeasured).c_str(), Rgb(points.MidTarget).c_str());
    std::printf("\n");
}

// Goes to stderr, apart from the results on stdout, and is silenced by --quiet.
void NoteReading(const SingleJob &job, const WorkImage &work) {
    if (work.ReducedFrom16() && !job.Quiet)
        std::fprintf(stderr, "tintora: note: '%s' has 16-bit samples; they were reduced to 8 bits\n",
                     job.Input.c_str());
}

// Builds the colour correction on a reduced copy of the picture (stored as
// the last processing, so that --save-preset keeps it) and repeats it on the
// picture itself.
int32_t CorrectThroughReducedCopy(Analysis a, int32_t factor, WorkImage &work, const TClipArea *area) {
    // The analysis is taken by value because its areas are about to be rescaled; the caller's copy
    // keeps picture coordinates. Areas and modes must be final before MakeParams, which copies the
    // modes and points at the areas.
    Image small = Reduced(work.Pixels(), factor);
    ScaleAreas(a, factor);
    ChooseModes(a, small);
    TCorrectionParams params = MakeParams(a, small.Info());
    // This call corrects the small copy, which is then dropped; what matters is the processing it
    // leaves behind. The area is not passed here, so it limits only where the correction is
    // applied, not what is measured. No progress is reported for this step.
    const int32_t status = TTRDoImageOperation(ioColorCorrection, &params, nullptr);
    if (status != TTR_OK) return status;
    // The repeat takes the stored processing instead of measuring again, so the full picture gets
    // the tables found on the copy. It writes in place, within area when that is not null.
    TRepeatParams repeat{};
    repeat.Size = sizeof repeat;
    repeat.Image = work.Info();
    repeat.DestBits = repeat.Image.Bits;
    repeat.Area = area;
    return TTRDoRepeatedImageOperation(ioColorCorrection, &repeat, ProgressCallback);
}

// Engine progress reaches the tool's bar.
int32_t TTR_CALL EngineProgress(void * /*user*/, double progress) {
    // Only adapts the signature: the engine passes a user pointer, which is not needed here. The
    // return value goes back unchanged, so the engine sees what ProgressCallback answers.
    return ProgressCallback(progress);
}

// Lets a unique_ptr own the engine, so that each early return in CorrectOnEngine frees it.
struct EngineDeleter {
    void operator()(TTREngine *engine) const { TTRFreeEngine(engine); }
};

// Runs the operation on an engine of its own that measures by a.Points, and
// hands what it stored to the built-in engine, so that --save-preset and the
// printed points find it where the classic measurement leaves it.
int32_t CorrectOnEngine(const Analysis &a, uint32_t kind, TCorrectionParams &params) {
    const std::unique_ptr<TTREngine, EngineDeleter> engine(TTRCreateEngine());
    if (!engine) return TTR_NO_MEMORY;
    // CorrectImage sets the curve on the built-in engine only; this one is new and has to be given
    // it as well.
    TTREngineSetCurve(engine.get(), &a.Curve);
    int32_t status = TTREngineSetPointMeasurement(engine.get(), &a.Points);
    if (status != TTR_OK) return status;
    status = TTREngineDoImageOperation(engine.get(), kind, &params, EngineProgress, nullptr);
    if (status != TTR_OK) return status;
    // The usual two calls: with a null buffer for the size, then with a buffer of that size. The
    // second must return the same number, otherwise the block is not handed on.
    const int32_t size = TTREngineGetLastProcessing(engine.get(), kind, nullptr, 0);
    // A size of zero or less becomes 0, as a negative number converted to size_t would ask for an
    // enormous buffer. The next test then returns before the empty buffer is used.
    std::vector<uint8_t> block(static_cast<size_t>(size > 0 ? size : 0));
    if (size <= 0 || TTREngineGetLastProcessing(engine.get(), kind, block.data(), size) != size)
        return TTR_NO_MEMORY;
    // Filled in by the call but not looked at; success is judged by the return value alone.
    uint32_t stored = 0;
    return TTRSetLastProcessing(&stored, block.data(), size) > 0 ? TTR_OK : TTR_NO_MEMORY;
}

// Measures work and corrects it in place (kind 0 or 1) within area, by the
// analysis options of args; the processing is left as the built-in engine's
// last one. label: what the bar calls this stage.
void CorrectImage(const ParsedArgs &args, uint32_t kind, WorkImage &work, const ConfinedArea &area,
                  const std::string &label) {
    // Parsed again with the picture at hand, so that the reference areas are now checked against
    // its size. This can throw a usage error, which CorrectFile relies on and converts.
    Analysis analysis = ParseAnalysis(args, &work.Pixels());
    std::vector<TSampleArea> samples;
    if (kind == ioLayerCorrection) samples = ParseSamples(args, work.Info());
    // The rectangle checked is the one requested, before it was confined to the picture. Without
    // an area option there is nothing to check.
    if (area.Get() != nullptr)
        RequireInside("area", area.Requested(), work.Pixels().Width, work.Pixels().Height);
    TTRSetCurve(&analysis.Curve);
    const bool byPixel = analysis.Points.Method == pmPixel;
    // A factor above 1 needs all three: the colour correction, --points pixel and no --full-size.
    // A 4000x3000 picture is thus measured at factor 9 with --points pixel, but at full size with
    // the default balanced method.
    const int32_t factor =
        kind == ioColorCorrection && byPixel && !args.Has("full-size") ? MeasureFactor(work.Pixels()) : 1;
    BeginStage(kCorrectingStage, kWritingStage, label);
    int32_t status = TTR_OK;
    if (factor > 1) {
        status = CorrectThroughReducedCopy(analysis, factor, work, area.Get());
    } else {
        // The picture itself is measured here, so its own pixel count decides the default modes.
        ChooseModes(analysis, work.Pixels());
        TCorrectionParams params = MakeParams(analysis, work.Info());
        // Like the areas, the samples are borrowed: the vector lives until the end of this
        // function, past the library call.
        params.Samples = samples.empty() ? nullptr : samples.data();
        params.SampleCount = static_cast<int32_t>(samples.size());
        params.Area = area.Get();
        status = byPixel ? TTRDoImageOperation(kind, &params, ProgressCallback)
                         : CorrectOnEngine(analysis, kind, params);
    }
    // The bar is ended before CheckStatus raises the error, so that the message does not land in
    // the middle of it. On success it is left open for the writing stage that follows.
    if (status != TTR_OK) EndProgress();
    CheckStatus(status, kind == ioColorCorrection ? "the colour correction" : "the layer correction");
}

// --save-recipe, checked before any work and written beside the other outputs.
struct RecipeOutput {
    // Path and finished text are held together, so that nothing about the recipe remains to be
    // decided once the pictures are being processed.
    std::string Path;
    std::string Text;
};

// Returns nothing when the option is absent, which SaveRecipe accepts as "do nothing".
// layer-correct does not offer the option and always takes that way.
std::optional<RecipeOutput> PrepareSaveRecipe(const ParsedArgs &args, const std::vector<std::string> &inputs,
                                              bool force) {
    if (!args.Has("save-recipe")) return std::nullopt;
    // RunCorrect has already merged a --recipe into args, so the saved text holds the options of
    // both.
    RecipeOutput recipe{args.Get("save-recipe"), RecipeText(args, RecipeOptions())};
    CheckOutputAllowed(recipe.Path, inputs, force, false);
    return recipe;
}

void SaveRecipe(const std::optional<RecipeOutput> &recipe, bool force, bool quiet) {
    if (!recipe) return;
    PendingOutput file(recipe->Path, force);
    file.Write(std::vector<uint8_t>(recipe->Text.begin(), recipe->Text.end()));
    file.Commit();
    if (!quiet) std::printf("saved recipe %s\n", recipe->Path.c_str());
}

// correct (kind 0) and layer-correct (kind 1) of one picture: the same
// analysis; the layer correction also takes sample rectangles and always
// measures the picture itself, since its stored colour ranges come from the
// same pixels.
int RunCorrection(const ParsedArgs &args, uint32_t kind) {
    // The output paths are checked before the picture is read, so a refused path costs no work.
    // The picture is written first, then the table and the recipe, and the points are printed
    // last.
    ConfigureProgressFromArgs(args);
    const SingleJob job = PrepareSingleJob(args);
    // An empty path stands for "no table", either because --save-lut is absent or because this is
    // the layer correction.
    const std::string lut =
        kind == ioColorCorrection ? PrepareSaveLut(args, job.Input, job.Force) : std::string();
    const std::optional<RecipeOutput> recipe = PrepareSaveRecipe(args, {job.Input}, job.Force);
    BeginReading();
    WorkImage work(ReadImageFile(job.Input, ReadOptionsFrom(args)), args.Get("alpha", "keep"));
    NoteReading(job, work);
    const ConfinedArea area(ParseAreaOptions(args), work.Pixels().Width, work.Pixels().Height);
    CorrectImage(args, kind, work, area, kind == ioColorCorrection ? "correcting" : "correcting the layer");
    FinishSingleJob(job, work, kind, area.Get());
    // SaveLut receives just a path and flags, so the correction it saves has to be the last
    // processing, which CorrectImage left there.
    if (!lut.empty()) SaveLut(lut, job.Force, job.Quiet);
    SaveRecipe(recipe, job.Force, job.Quiet);
    // PrintPoints reads the block of the colour correction, hence the test for that kind.
    if (!job.Quiet && kind == ioColorCorrection) PrintPoints();
    return 0;
}

// One picture of a batch, measured and corrected on its own. Options that do
// not fit this picture (a reference area outside it) fail this file only.
void CorrectFile(const ParsedArgs &args, const FileTask &task, const BatchOptions &o) {
    BatchFile file = ReadBatchFile(task, o);
    const ConfinedArea area(o.Area, file.Work.Pixels().Width, file.Work.Pixels().Height);
    try {
        CorrectImage(args, ioColorCorrection, file.Work, area, BaseName(task.Input));
    } catch (const ToolError &e) {
        // RunCorrectBatch has already parsed the same options without a picture, so a usage error
        // at this point comes from this picture not fitting them. It is reported as an input error
        // of the file; other errors pass through unchanged.
        if (e.Code() != Exit::Usage) throw;
        Fail(Exit::Input, e.what());
    }
    WriteBatchFile(task, file, o, ioColorCorrection, area.Get());
}

// correct IN... --out-dir DIR: every picture measured and corrected on its
// own, with the batch report, exit codes and workers of apply-preset.
int RunCorrectBatch(const ParsedArgs &args) {
    // Everything that can be refused from the arguments alone comes before PrepareOutDir, so a
    // mistyped option does not leave a new directory behind.
    ConfigureProgressFromArgs(args);
    for (const char *single : {"save-preset", "save-lut"})
        if (args.Has(single))
            Fail(Exit::Usage, std::string("--") + single +
                                  " keeps the correction of one picture; a batch (--out-dir) measures each "
                                  "picture on its own (save a --save-recipe for the options)");
    const std::vector<std::string> &inputs = args.Positional();
    if (inputs.empty()) Fail(Exit::Usage, "--out-dir DIR needs at least one IN");
    const BatchOptions o = ParseBatchOptions(args);
    // The result is dropped; the call is made for its errors, once, instead of having the same bad
    // value reported for each file.
    ParseAnalysis(args, nullptr);
    // The recipe is an input of this run too, so PlanBatch is told about it along with the
    // pictures.
    std::vector<std::string> alsoRead;
    if (args.Has("recipe")) alsoRead.push_back(args.Get("recipe"));
    const std::vector<FileTask> tasks = PlanBatch(inputs, alsoRead, o);
    const std::optional<RecipeOutput> recipe = PrepareSaveRecipe(args, inputs, o.Force);
    PrepareOutDir(o);
    // Saved ahead of the pictures, so the recipe exists even if some of them fail or the batch is
    // stopped.
    SaveRecipe(recipe, o.Force, o.Quiet);
    // The lambda captures by reference, which holds as long as RunBatchFiles has finished its
    // tasks when it returns, since args and o end with this function.
    return RunBatchFiles(tasks, o, [&args, &o](const FileTask &task) { CorrectFile(args, task, o); });
}

// correct with no picture: only the recipe is written.
int SaveRecipeOnly(const ParsedArgs &args) {
    // Checks the values first, so that a recipe with an option out of range is not written.
    ParseAnalysis(args, nullptr);
    const bool force = args.Has("force");
    SaveRecipe(PrepareSaveRecipe(args, {}, force), force, args.Has("quiet"));
    return 0;
}

// The analysis options come from the command line, then from --recipe for
// those it does not give.
int RunCorrect(const ParsedArgs &given) {
    ParsedArgs args = given;
    if (given.Has("recipe")) {
        const std::string path = given.Get("recipe");
        const ParsedArgs recipe = ReadRecipe(path, RecipeDefinition());
        // The recipe is checked alone, before merging, so that a bad value is blamed on the file
        // and not on the command line, even where the command line would have overridden it.
        try {
            ParseAnalysis(recipe, nullptr);
        } catch (const ToolError &e) {
            Fail(Exit::Input, "recipe '" + path + "': " + e.what());
        }
        // Example: with 'clip 0.1,0.05' in the recipe and --clip 0.2 given, only "0.2" remains and
        // applies to both ends. A single --color-area on the command line replaces all those of
        // the recipe.
        args.Adopt(recipe);
    }
    // Tested before the pictures are counted, since a batch takes any number of them.
    if (args.Has("out-dir")) return RunCorrectBatch(args);
    if (args.Has("jobs")) Fail(Exit::Usage, "--jobs is for a batch: give --out-dir DIR");
    // The definition allows any number of pictures, so the limits of the single form are enforced
    // here: none is valid only with --save-recipe, and more than two are refused.
    const size_t pictures = args.Positional().size();
    if (pictures == 0) {
        if (!args.Has("save-recipe"))
            Fail(Exit::Usage,
                 "missing arguments; usage: tintora correct IN OUT [options] (see 'tintora correct "
                 "--help')");
        return SaveRecipeOnly(args);
    }
    if (pictures > 2)
        Fail(
            Exit::Usage,
            "too many arguments; usage: tintora correct IN OUT [options], or IN... --out-dir DIR for a batch "
            "(see 'tintora correct --help')");
    return RunCorrection(args, ioColorCorrection);
}

// Has no recipe to merge and no batch form, so the arguments go straight on.
int RunLayerCorrect(const ParsedArgs &args) {
    return RunCorrection(args, ioLayerCorrection);
}

}  // namespace

Command CorrectCommand() {
    CommandSpec definition;
    definition.Name = "correct";
    definition.Brief = "automatic black, white and middle point correction";
    definition.Usage = "IN OUT [options], or IN... --out-dir DIR [-j N] [options]";
    // The two percentages repeat kDefaultClipLow and kDefaultClipHigh and have to follow them.
    definition.Summary =
        "Automatic colour correction: finds the black and white points (searched in the whole image, or "
        "picked in reference areas), maps them to their targets with one table per channel, optionally "
        "through a middle point given by a gray or colour reference area and shaped by a tone curve, then "
        "applies an optional gamma step. With no options each channel is stretched from the level that "
        "leaves 0.05 % of its pixels below to the level that leaves 0.02 % above: fades and casts of the "
        "darkest and brightest parts are undone, a well exposed picture keeps its colour, isolated specks "
        "decide nothing, a channel clipped by a cast does not over-expose the others, and shadows that lean "
        "to "
        "one channel further than a scene's colour would are brought back along a curve per channel.";
    definition.Details =
        std::string(kColourDetails) +
        "\nPrints the measured points and their targets, e.g. 'black point 20,30,10 -> 0,0,0'."
        "\nBatches: with --out-dir every IN is measured and corrected on its own, by the same options, and "
        "written to DIR under its own name and format, as apply-preset writes its files: a line per file "
        "and a total; a file that fails is reported and the others are still done (exit code 1); Ctrl-C "
        "stops the batch (exit 130) without leaving a partial file. A preset freezes the correction of one "
        "picture; a recipe keeps the options, so that each picture is measured again."
        "\nRecipes: --save-recipe writes the analysis options given (points, clip, modes, targets, areas, "
        "curve, gamma, full-size) as text: a line 'tintora-recipe 1', then one option a line without its "
        "'--', a value after a blank, e.g. 'clip 0.1,0.05'; # starts a comment. Reference areas stay "
        "rectangles in pixels of each picture (a picture they miss fails).";
    definition.Options = Join({AnalysisOptions(),
                               PointOptions(),
                               MeasureOptions(),
                               RecipeFileOptions(),
                               AreaOptions("the correction"),
                               PresetOption(),
                               {SaveLutOption()},
                               BatchOptionSpecs(),
                               OutputOptions(true)});
    // Left wide open because saving a recipe takes no picture and a batch takes many; RunCorrect
    // does the counting.
    definition.MinPositional = 0;
    definition.MaxPositional = SIZE_MAX;
    definition.ExitCodes = {0, 1, 2, 3, 4, 5, 130};
    return {definition, RunCorrect};
}

Command LayerCorrectCommand() {
    CommandSpec definition;
    definition.Name = "layer-correct";
    definition.Brief = "the correction confined to pixels coloured like samples";
    definition.Usage = "IN OUT --sample L,T,R,B[:TOL]... [options]";
    definition.Summary =
        "The automatic colour correction of 'tintora correct', built from the whole image but applied only "
        "to the pixels whose colour resembles one of the sample rectangles (red/green and blue/green ratios "
        "and brightest channel within the sample's range, widened by its tolerance).";
    definition.Details = kColourDetails;
    // MeasureOptions, the recipe, table and batch options are absent, so the shared code finds
    // none of them set: Has("full-size") is false here, and the kind test in CorrectImage keeps
    // the measurement on the picture itself.
    definition.Options = Join({SampleOptions(), AnalysisOptions(), PointOptions(),
                               AreaOptions("the colour search"), PresetOption(), OutputOptions(true)});
    definition.MinPositional = 1;
    definition.MaxPositional = 2;
    definition.ExitCodes = kImageCommandExitCodes;
    return {definition, RunLayerCorrect};
}

}  // namespace tool
