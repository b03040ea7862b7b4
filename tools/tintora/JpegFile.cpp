#include "JpegFile.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tool {

namespace {

struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// libjpeg reports errors by longjmp, so the image lives in the caller and is
// only reached through a pointer.
bool DecodeRows(const uint8_t *data, size_t size, Image *out, ErrorManager *err) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->Base);
    err->Base.error_exit = OnError;
    err->Base.emit_message = OnMessage;
    if (setjmp(err->Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(err->Message, sizeof err->Message, "CMYK JPEG images are not supported");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    bool allocated = false;
    try {
        allocated = cinfo.output_width <= INT32_MAX && cinfo.output_height <= INT32_MAX &&
                    out->Allocate(static_cast<int32_t>(cinfo.output_width),
                                  static_cast<int32_t>(cinfo.output_height), 3);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) {
        std::snprintf(err->Message, sizeof err->Message, "image of %ux%u pixels is too large",
                      static_cast<unsigned>(cinfo.output_width), static_cast<unsigned>(cinfo.output_height));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->Row(static_cast<int32_t>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool EncodeRows(const Image *image, int quality, unsigned char **buffer, unsigned long *length,
                ErrorManager *err, bool (*keepGoing)(double)) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->Base);
    err->Base.error_exit = OnError;
    err->Base.emit_message = OnMessage;
    if (setjmp(err->Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, length);
    cinfo.image_width = static_cast<JDIMENSION>(image->Width);
    cinfo.image_height = static_cast<JDIMENSION>(image->Height);
    cinfo.input_components = image->Channels;
    cinfo.in_color_space = image->Channels == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->Row(static_cast<int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
        if (keepGoing != nullptr &&
            !keepGoing(static_cast<double>(cinfo.next_scanline) / cinfo.image_height)) {
            std::snprintf(err->Message, sizeof err->Message, "stopped");
            jpeg_destroy_compress(&cinfo);
            return false;
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::string DecodeJpeg(const uint8_t *data, size_t size, Image &out) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return "not a JPEG file";
    ErrorManager err{};
    Image image;
    if (!DecodeRows(data, size, &image, &err)) return std::string("JPEG: ") + err.Message;
    out = std::move(image);
    return {};
}

bool EncodeJpeg(const Image &image, int quality, std::vector<uint8_t> &file, std::string &error,
                bool (*keepGoing)(double)) {
    ErrorManager err{};
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    const bool ok = EncodeRows(&image, quality, &buffer, &length, &err, keepGoing);
    if (ok) {
        try {
            file.assign(buffer, buffer + length);
        } catch (...) {
            std::free(buffer);
            throw;
        }
    } else {
        error = err.Message;
    }
    std::free(buffer);
    return ok;
}

}  // namespace tool
