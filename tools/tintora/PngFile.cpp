#include "PngFile.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace tool {

namespace {

// The XMP packet's iTXt keyword.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

struct ErrorSink {
    char Message[256];
    std::vector<std::string> *Warnings;  // null: warnings are dropped
};

void OnError(png_structp png, png_const_charp message) {
    auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
    if (sink->Warnings == nullptr) return;
    try {
        sink->Warnings->emplace_back(message);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    }
}

// Where the file's bytes come from: memory (Data, Size) or a stream (File).
struct MemoryReader {
    std::FILE *File;
    const uint8_t *Data;
    size_t Size;
    size_t At;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t length) {
    auto *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (reader->File != nullptr) {
        if (std::fread(into, 1, length, reader->File) != length)
            png_error(png, std::ferror(reader->File) != 0 ? "read error" : "file is cut short");
        return;
    }
    if (length > reader->Size - reader->At) png_error(png, "file is cut short");
    std::memcpy(into, reader->Data + reader->At, length);
    reader->At += length;
}

// The metadata chunks read so far (before the image data, or after it).
void TakeMetadata(png_structp png, png_infop info, Metadata *meta) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (meta->Icc.empty() && png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) != 0)
        meta->Icc.assign(profile, profile + profileBytes);
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (meta->Exif.empty() && png_get_eXIf_1(png, info, &exifBytes, &exif) != 0)
        meta->Exif.assign(exif, exif + exifBytes);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count && meta->Xmp.empty(); ++i) {
        if (std::strcmp(texts[i].key, kXmpKeyword) != 0) continue;
        const size_t bytes =
            texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length : texts[i].text_length;
        meta->Xmp.assign(texts[i].text, texts[i].text + bytes);
    }
}

// What DecodeRows hands back through the longjmp of an error.
struct DecodeState {
    Image *Out;
    std::vector<png_bytep> *Rows;
    Metadata *Meta;
    WideImage *Wide = nullptr;  // null: 16-bit samples are reduced to 8 bits
    bool ReducedFrom16 = false;
    bool AcceptDamaged = false;
    bool Allocated = false;  // the image exists, so a damaged file can still give it
    bool (*Progress)(double) = nullptr;
};

// libpng reports errors by longjmp, so the C++ objects this needs (the image
// and the row table) live in the caller and are only reached through pointers.
bool DecodeRows(MemoryReader *reader, ErrorSink *sink, DecodeState *state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(sink->Message, sizeof sink->Message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, ReadFromMemory);
    // A checksum error ends the decoding, unless damage is accepted: then it
    // warns and the data is used. Errors libpng calls benign only warn; those
    // about the image data count as damage below.
    if (state->AcceptDamaged)
        png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    else
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 1);
    // Colour profiles are carried, not interpreted.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);

    const bool keep16 = depth == 16 && state->Wide != nullptr;
    state->ReducedFrom16 = depth == 16 && !keep16;
    if (depth == 16 && !keep16) png_set_strip_16(png);
    // The file's samples are big-endian; the picture's are the machine's.
    if (keep16 && std::endian::native == std::endian::little) png_set_swap(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    bool allocated = false;
    try {
        TakeMetadata(png, info, state->Meta);
        const bool usable = (channels == 3 || channels == 4) && width <= INT32_MAX && height <= INT32_MAX;
        const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        allocated =
            usable && (keep16 ? state->Wide->Allocate(w, h, channels) : state->Out->Allocate(w, h, channels));
        if (allocated) state->Rows->resize(height);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) {
        std::snprintf(sink->Message, sizeof sink->Message, "image of %ux%u pixels is too large or unusable",
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    state->Allocated = true;
    for (png_uint_32 y = 0; y < height; ++y)
        (*state->Rows)[y] = keep16 ? reinterpret_cast<png_bytep>(state->Wide->Row(static_cast<int32_t>(y)))
                                   : state->Out->Row(static_cast<int32_t>(y));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, (*state->Rows)[y], nullptr);
            if (state->Progress != nullptr && y % 64 == 63)
                state->Progress((static_cast<double>(pass) * height + y + 1) /
                                (static_cast<double>(passes) * height));
        }
    png_read_end(png, info);
    TakeMetadata(png, info, state->Meta);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

namespace {

std::string DecodeFrom(MemoryReader &reader, Image &out, bool &reducedFrom16, Metadata &meta,
                       DecodeReport &report, WideImage *wide) {
    std::vector<std::string> warnings;
    ErrorSink sink{};
    sink.Warnings = &warnings;
    Image image;
    std::vector<png_bytep> rows;
    Metadata found;
    WideImage samples;
    DecodeState state{&image, &rows, &found};
    state.Wide = wide != nullptr ? &samples : nullptr;
    state.AcceptDamaged = report.AcceptDamaged;
    state.Progress = report.Progress;
    if (!DecodeRows(&reader, &sink, &state)) {
        // A damaged file whose pixels exist gives what was decoded when that
        // was asked for; otherwise it is refused.
        if (!state.Allocated) return std::string("PNG: ") + sink.Message;
        report.Damage = sink.Message;
        if (!report.AcceptDamaged) return {};
    }
    // Checksum warnings and those about too much or extra compressed data are
    // damage; the others (a profile libpng dislikes, say) are only warnings.
    for (const std::string &w : warnings) {
        const bool damage = w.find("CRC") != std::string::npos || w.find(" data") != std::string::npos;
        if (damage && report.Damage.empty())
            report.Damage = w;
        else if (!damage)
            report.Warnings.push_back(w);
    }
    if (wide != nullptr && !samples.Empty()) {
        image = HighBytes(samples);
        if (image.Pixels.empty()) return "PNG: image is too large";
        *wide = std::move(samples);
    }
    reducedFrom16 = state.ReducedFrom16;
    out = std::move(image);
    meta = std::move(found);
    return {};
}

}  // namespace

std::string DecodePng(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                      DecodeReport &report, WideImage *wide) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return "not a PNG file";
    MemoryReader reader{nullptr, data, size, 0};
    return DecodeFrom(reader, out, reducedFrom16, meta, report, wide);
}

std::string DecodePng(std::FILE *file, Image &out, bool &reducedFrom16, Metadata &meta, DecodeReport &report,
                      WideImage *wide) {
    MemoryReader reader{file, nullptr, 0, 0};
    return DecodeFrom(reader, out, reducedFrom16, meta, report, wide);
}

}  // namespace tool
