#include "PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace tool {

namespace {

struct ErrorSink {
    char Message[256];
};

void OnError(png_structp png, png_const_charp message) {
    auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct MemoryReader {
    const uint8_t *Data;
    size_t Size;
    size_t At;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t length) {
    auto *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (length > reader->Size - reader->At) png_error(png, "file is cut short");
    std::memcpy(into, reader->Data + reader->At, length);
    reader->At += length;
}

void WriteToVector(png_structp png, png_bytep from, png_size_t length) {
    auto *file = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    // Nothing may be thrown through libpng's frames.
    try {
        file->insert(file->end(), from, from + length);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    }
}

void FlushNothing(png_structp) {}

// libpng reports errors by longjmp, so the C++ objects this needs (the image
// and the row table) live in the caller and are only reached through pointers.
bool DecodeRows(MemoryReader *reader, ErrorSink *sink, Image *out, std::vector<png_bytep> *rows,
                bool *reducedFrom16) {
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
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);

    *reducedFrom16 = depth == 16;
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    bool allocated = false;
    try {
        allocated = (channels == 3 || channels == 4) && width <= INT32_MAX && height <= INT32_MAX &&
                    out->Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), channels);
        if (allocated) rows->resize(height);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) {
        std::snprintf(sink->Message, sizeof sink->Message, "image of %ux%u pixels is too large or unusable",
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->Row(static_cast<int32_t>(y));
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool EncodeRows(const Image *image, std::vector<uint8_t> *file, ErrorSink *sink, bool (*keepGoing)(double)) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(sink->Message, sizeof sink->Message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height),
                 8, image->Channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int32_t y = 0; y < image->Height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image->Row(y)));
        if (keepGoing != nullptr && !keepGoing(static_cast<double>(y + 1) / image->Height)) {
            std::snprintf(sink->Message, sizeof sink->Message, "stopped");
            png_destroy_write_struct(&png, &info);
            return false;
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string DecodePng(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return "not a PNG file";
    MemoryReader reader{data, size, 0};
    ErrorSink sink{};
    Image image;
    std::vector<png_bytep> rows;
    bool reduced = false;
    if (!DecodeRows(&reader, &sink, &image, &rows, &reduced)) return std::string("PNG: ") + sink.Message;
    reducedFrom16 = reduced;
    out = std::move(image);
    return {};
}

bool EncodePng(const Image &image, std::vector<uint8_t> &file, std::string &error,
               bool (*keepGoing)(double)) {
    ErrorSink sink{};
    file.clear();
    if (!EncodeRows(&image, &file, &sink, keepGoing)) {
        error = sink.Message;
        return false;
    }
    return true;
}

}  // namespace tool
