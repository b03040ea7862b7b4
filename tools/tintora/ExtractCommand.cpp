// extract: mean colours and reference pixels, as text or JSON.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ImageFile.h"
#include "Regions.h"
#include "Session.h"
#include "ToolError.h"

namespace tool {

namespace {

std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // An escape takes six characters and the terminating zero, so 8 bytes are enough.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A measured pixel with the number of bytes that count in it. The bytes lie in blue, green, red
// order, so both printers start at index 2 to give red first; the fourth byte is shown only when
// Channels is 4.
struct Colour {
    TPixelBytes Pixel;
    int32_t Channels;

    // Decimal values, then the same colour in hex: bytes 10, 20, 30 with three channels give
    // "30,20,10 (#1e140a)". The longest result, four values of 255, is 27 characters and fits the
    // buffer.
    std::string Text() const {
        char buf[64];
        if (Channels == 4)
            std::snprintf(buf, sizeof buf, "%u,%u,%u,%u (#%02x%02x%02x%02x)", Pixel.Bytes[2], Pixel.Bytes[1],
                          Pixel.Bytes[0], Pixel.Bytes[3], Pixel.Bytes[2], Pixel.Bytes[1], Pixel.Bytes[0],
                          Pixel.Bytes[3]);
        else
            std::snprintf(buf, sizeof buf, "%u,%u,%u (#%02x%02x%02x)", Pixel.Bytes[2], Pixel.Bytes[1],
                          Pixel.Bytes[0], Pixel.Bytes[2], Pixel.Bytes[1], Pixel.Bytes[0]);
        return buf;
    }
    // Gives the members without the surrounding braces, so that RunExtract can put "mode" or
    // "count" before them in the same object.
    std::string Json() const {
        std::string s = "\"r\": " + std::to_string(Pixel.Bytes[2]) +
                        ", \"g\": " + std::to_string(Pixel.Bytes[1]) +
                        ", \"b\": " + std::to_string(Pixel.Bytes[0]);
        if (Channels == 4) s += ", \"a\": " + std::to_string(Pixel.Bytes[3]);
        return s;
    }
};

std::string RectText(const TRect &r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// One call of the library's pick operation; white chooses both the flag and the wording handed to
// CheckStatus. p keeps a pointer to the caller's rect, which therefore has to live until the call
// returns.
TPixelBytes ReferencePixel(TImageInfo info, const TRect &rect, int32_t mode, bool white) {
    TReferencePixelParams p{};
    p.Size = sizeof p;
    p.Image = info;
    p.Rect = &rect;
    p.Mode = mode;
    p.White = white ? 1 : 0;
    CheckStatus(TTRDoImageOperation(ioReferencePixel, &p, nullptr),
                white ? "to pick the white reference pixel" : "to pick the black reference pixel");
    return p.Result;
}

// Measures first and prints last: output starts after the final library call, in one of two
// formats that carry the same results.
int RunExtract(const ParsedArgs &args) {
    // Relies on the one positional argument that ExtractCommand asks for with MinPositional.
    const std::string input = args.Positional()[0];
    const int32_t whiteMode =
        args.Has("white-mode") ? ParseInt("white-mode", args.Get("white-mode"), 1, 4) : 2;
    const int32_t blackMode =
        args.Has("black-mode") ? ParseInt("black-mode", args.Get("black-mode"), 1, 4) : 2;
    WorkImage work(ReadImageFile(input, ReadOptionsFrom(args)), args.Get("alpha", "keep"));
    TImageInfo info = work.Info();
    // Taken from the work image, after the alpha choice has been applied, so it decides whether a
    // fourth value is printed and is also the bytes per pixel reported.
    const int32_t channels = info.BytesPerPixel;

    // Right and bottom are exclusive, so width and height themselves cover the whole image.
    TRect rect{0, 0, info.Width, info.Height};
    if (args.Has("rect")) {
        rect = ParseRect("rect", args.Get("rect"));
        RequireInside("rect", rect, info.Width, info.Height);
        // Reported as measured: clipped to the image.
        rect = ClipToImage(rect, info.Width, info.Height);
    }
    std::vector<TReferenceArea> areas;
    // The option may be repeated; each occurrence adds one area.
    for (const std::string &text : args.All("color-area")) {
        const TRect r = ParseRect("color-area", text);
        RequireInside("color-area", r, info.Width, info.Height);
        TReferenceArea a{};
        SetAreaRect(a, r);
        a.Kind = akColor;
        areas.push_back(a);
    }

    TAreaColorParams mean{};
    mean.Size = sizeof mean;
    mean.Image = info;
    mean.Rect = &rect;
    CheckStatus(TTRExtractImageColor(&mean), "to measure the mean colour");
    const Colour meanColour{mean.Result, channels};
    const Colour white{ReferencePixel(info, rect, whiteMode, true), channels};
    const Colour black{ReferencePixel(info, rect, blackMode, false), channels};
    // Stays zero without colour areas; both output branches test areas again, so that zero is not
    // printed.
    Colour areasColour{TPixelBytes{}, channels};
    if (!areas.empty()) {
        TAreasColorParams p{};
        p.Size = sizeof p;
        p.Image = info;
        // The pointer is taken once the vector is complete, since a later push_back could move its
        // storage. The areas go in together and yield one joint colour.
        p.Areas = areas.data();
        p.AreaCount = static_cast<int32_t>(areas.size());
        CheckStatus(TTRExtractImageRegionsColor(&p), "to measure the colour areas");
        areasColour.Pixel = p.Result;
    }

    if (args.Has("json")) {
        std::printf("{\n  \"file\": %s,\n  \"width\": %d,\n  \"height\": %d,\n  \"bytes_per_pixel\": %d,\n",
                    JsonString(input).c_str(), info.Width, info.Height, channels);
        std::printf("  \"rect\": [%d, %d, %d, %d],\n", rect.Left, rect.Top, rect.Right, rect.Bottom);
        std::printf("  \"mean\": {%s},\n", meanColour.Json().c_str());
        std::printf("  \"white\": {\"mode\": %d, %s},\n", whiteMode, white.Json().c_str());
        // Ends without a comma or newline because "color_areas" is optional: that entry brings its
        // own leading comma, and the closing brace its own newline.
        std::printf("  \"black\": {\"mode\": %d, %s}", blackMode, black.Json().c_str());
        if (!areas.empty())
            std::printf(",\n  \"color_areas\": {\"count\": %zu, %s}", areas.size(),
                        areasColour.Json().c_str());
        std::printf("\n}\n");
    } else {
        std::printf("%s: %dx%d, %d bytes per pixel\n", input.c_str(), info.Width, info.Height, channels);
        std::printf("mean colour of %s: %s\n", RectText(rect).c_str(), meanColour.Text().c_str());
        std::printf("white reference pixel (mode %d): %s\n", whiteMode, white.Text().c_str());
        std::printf("black reference pixel (mode %d): %s\n", blackMode, black.Text().c_str());
        if (!areas.empty())
            std::printf("mean colour of %zu colour area%s: %s\n", areas.size(), areas.size() == 1 ? "" : "s",
                        areasColour.Text().c_str());
    }
    return 0;
}

}  // namespace

Command ExtractCommand() {
    CommandSpec definition;
    definition.Name = "extract";
    definition.Brief = "mean colours and white/black reference pixels, text or JSON";
    definition.Usage = "IN [options]";
    definition.Summary =
        "Measures colours without changing the image: the mean colour of a rectangle (of the pixels that "
        "share its most frequent channel ordering), the white and black reference pixels picked in it by "
        "mode, and the joint mean colour of colour areas.";
    definition.Details =
        "Colours are printed as R,G,B (and the fourth byte for 4-byte images with --alpha process). "
        "Rectangles are LEFT,TOP,RIGHT,BOTTOM, right and bottom exclusive.\n"
        "Pick modes: 1 the extreme pixel by byte sum, 2 the extreme pixel avoiding clipped ones (falling "
        "back to 1), 3 the mean colour of the rectangle, 4 the opposite extreme avoiding clipping.";
    // The names must match the strings RunExtract looks up. The trailing true on color-area goes
    // with its being read through All, where the others are read through Has and Get.
    definition.Options = {
        {"rect", "L,T,R,B",
         "rectangle measured for the mean and the reference pixels (default: whole image)"},
        {"color-area", "L,T,R,B", "colour area for the joint mean colour", true},
        {"white-mode", "1..4", "pick mode of the white reference pixel (default 2)"},
        {"black-mode", "1..4", "pick mode of the black reference pixel (default 2)"},
        {"json", "", "print JSON instead of text"},
        {"alpha", "keep|process",
         "keep (default): 4-byte images are measured on their colour bytes; process: on all four bytes"},
        AcceptDamagedOption(),
        MaxPixelsOption(),
    };
    definition.MinPositional = 1;
    definition.MaxPositional = 1;
    definition.ExitCodes = {0, 2, 3, 5};
    return {definition, RunExtract};
}

}  // namespace tool
