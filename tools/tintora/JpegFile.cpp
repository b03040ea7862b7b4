#include "JpegFile.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tool {

namespace {

// The signatures that open the APP1 segments of EXIF and XMP.
constexpr char kExifSignature[] = "Exif\0";  // with its terminator: "Exif\0\0"
constexpr size_t kExifSignatureBytes = sizeof kExifSignature;
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its terminator
constexpr size_t kXmpSignatureBytes = sizeof kXmpSignature;
// Pictures up to this size get optimised Huffman tables.
constexpr uint64_t kOptimiseUpToBytes = 32u << 20;
// A marker segment holds at most this many bytes after its length field.
constexpr size_t kMaxSegmentBytes = 65533;

struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    // The first warning: libjpeg warns only about data it had to make up or
    // skip (a file cut short, corrupt entropy-coded data, bad markers).
    char Warning[JMSG_LENGTH_MAX];
    bool Warned;
    // While the ICC profile is put together, its warnings go here: a bad
    // profile segment is left out with a warning, not taken as damage.
    bool ReadingProfile;
    char ProfileWarning[JMSG_LENGTH_MAX];
    bool ProfileWarned;
};

void OnError(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Levels 0 and above are trace messages; -1 is a warning.
    if (level >= 0) return;
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (err->ReadingProfile) {
        if (!err->ProfileWarned) (*cinfo->err->format_message)(cinfo, err->ProfileWarning);
        err->ProfileWarned = true;
        return;
    }
    if (!err->Warned) (*cinfo->err->format_message)(cinfo, err->Warning);
    err->Warned = true;
    ++cinfo->err->num_warnings;
}

bool StartsWith(const jpeg_saved_marker_ptr m, const char *signature, size_t bytes) {
    return m->data_length >= bytes && std::memcmp(m->data, signature, bytes) == 0;
}

// The EXIF and XMP segments; the ICC profile is put together by libjpeg.
void TakeMetadata(jpeg_decompress_struct *cinfo, Metadata *meta, ErrorManager *err) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (meta->Exif.empty() && StartsWith(m, kExifSignature, kExifSignatureBytes))
            meta->Exif.assign(m->data + kExifSignatureBytes, m->data + m->data_length);
        else if (meta->Xmp.empty() && StartsWith(m, kXmpSignature, kXmpSignatureBytes))
            meta->Xmp.assign(m->data + kXmpSignatureBytes, m->data + m->data_length);
    }
    JOCTET *icc = nullptr;
    unsigned int iccBytes = 0;
    err->ReadingProfile = true;
    const boolean profile = jpeg_read_icc_profile(cinfo, &icc, &iccBytes);
    err->ReadingProfile = false;
    if (profile && icc != nullptr) meta->Icc.assign(icc, icc + iccBytes);
    std::free(icc);
}

// libjpeg reports errors by longjmp, so the image lives in the caller and is
// only reached through a pointer.
bool DecodeRows(const uint8_t *data, size_t size, Image *out, Metadata *meta, ErrorManager *err,
                const DecodeReport *report) {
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
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(err->Message, sizeof err->Message, "CMYK JPEG images are not supported");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Before libjpeg allocates for the picture (a progressive one needs all
    // its coefficients at once).
    bool within = false;
    try {
        const std::string refusal = PixelLimitRefusal(cinfo.image_width, cinfo.image_height, *report);
        within = refusal.empty();
        if (!within) std::snprintf(err->Message, sizeof err->Message, "%s", refusal.c_str());
    } catch (const std::bad_alloc &) {
        std::snprintf(err->Message, sizeof err->Message, "out of memory");
    }
    if (!within) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    try {
        TakeMetadata(&cinfo, meta, err);
    } catch (const std::bad_alloc &) {
        std::snprintf(err->Message, sizeof err->Message, "out of memory");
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
        if (report->Progress != nullptr && cinfo.output_scanline % 64 == 0)
            report->Progress(static_cast<double>(cinfo.output_scanline) / cinfo.output_height);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Writes an APP1 segment, or nothing when the payload is empty or does not fit: at most 65533 - 6
// = 65527 bytes of EXIF or 65533 - 29 = 65504 of XMP. It must run between jpeg_start_compress and
// the first row.
void WriteSegment(jpeg_compress_struct *cinfo, const char *signature, size_t signatureBytes,
                  const std::vector<uint8_t> &payload) {
    if (payload.empty() || payload.size() + signatureBytes > kMaxSegmentBytes) return;
    jpeg_write_m_header(cinfo, JPEG_APP0 + 1, static_cast<unsigned int>(payload.size() + signatureBytes));
    for (size_t i = 0; i < signatureBytes; ++i)
        jpeg_write_m_byte(cinfo, static_cast<unsigned char>(signature[i]));
    for (uint8_t b : payload) jpeg_write_m_byte(cinfo, b);
}

// libjpeg's output goes to the sink a buffer at a time.
struct SinkDestination {
    jpeg_destination_mgr Base;
    ByteSink *Sink;
    ErrorManager *Err;
    JOCTET Buffer[1 << 16];
};

void StartDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<SinkDestination *>(cinfo->dest);
    d->Base.next_output_byte = d->Buffer;
    d->Base.free_in_buffer = sizeof d->Buffer;
}

// Does not return when the sink refuses: the jump lands in EncodeRows, and is made after the catch
// block has been left.
void Flush(j_compress_ptr cinfo, size_t bytes) {
    auto *d = reinterpret_cast<SinkDestination *>(cinfo->dest);
    // Nothing may be thrown through libjpeg's frames.
    bool put = false;
    try {
        put = d->Sink->Put(d->Buffer, bytes);
    } catch (...) {
        put = false;
    }
    if (!put) {
        std::snprintf(d->Err->Message, sizeof d->Err->Message, "cannot write the file");
        std::longjmp(d->Err->Jump, 1);
    }
}

// libjpeg calls this with the buffer full and wants all of it written, whatever free_in_buffer
// says. FALSE would mean suspending the encoder.
boolean EmptyDestination(j_compress_ptr cinfo) {
    Flush(cinfo, sizeof SinkDestination::Buffer);
    StartDestination(cinfo);
    return TRUE;
}

void EndDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<SinkDestination *>(cinfo->dest);
    // Just the used part goes out: with 65000 of 65536 bytes free, 536 are written.
    Flush(cinfo, sizeof d->Buffer - d->Base.free_in_buffer);
}

bool EncodeRows(const Image *image, int quality, const Metadata *meta, SinkDestination *dest,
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
    dest->Base.init_destination = StartDestination;
    dest->Base.empty_output_buffer = EmptyDestination;
    dest->Base.term_destination = EndDestination;
    dest->Err = err;
    cinfo.dest = &dest->Base;
    cinfo.image_width = static_cast<JDIMENSION>(image->Width);
    cinfo.image_height = static_cast<JDIMENSION>(image->Height);
    cinfo.input_components = image->Channels;
    cinfo.in_color_space = image->Channels == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    // Needs in_color_space, and resets other parameters, so quality and optimize_coding are set
    // after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Optimised Huffman tables need the whole picture's coefficients in memory
    // (about as much again as the picture): only small pictures get them.
    cinfo.optimize_coding =
        static_cast<uint64_t>(image->Stride) * static_cast<uint64_t>(image->Height) <= kOptimiseUpToBytes
            ? TRUE
            : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    WriteSegment(&cinfo, kExifSignature, kExifSignatureBytes, meta->Exif);
    WriteSegment(&cinfo, kXmpSignature, kXmpSignatureBytes, meta->Xmp);
    // Unlike the segments above, a profile may be long: libjpeg splits it over several APP2
    // segments. It treats an empty one as an error.
    if (!meta->Icc.empty())
        jpeg_write_icc_profile(&cinfo, meta->Icc.data(), static_cast<unsigned int>(meta->Icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->Row(static_cast<int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
        // Asked after each row, up to 1.0 for the last. After a stop the sink may already hold
        // part of a file, which the caller must discard.
        if (keepGoing != nullptr &&
            !keepGoing(static_cast<double>(cinfo.next_scanline) / cinfo.image_height)) {
            std::snprintf(err->Message, sizeof err->Message, "stopped");
            jpeg_destroy_compress(&cinfo);
            return false;
        }
    }
    // Writes what is still buffered, and with optimised tables the coded picture itself, so a sink
    // failure can still jump out of here.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::string DecodeJpeg(const uint8_t *data, size_t size, Image &out, Metadata &meta, DecodeReport &report) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return "not a JPEG file";
    ErrorManager err{};
    Image image;
    Metadata found;
    if (!DecodeRows(data, size, &image, &found, &err, &report)) return std::string("JPEG: ") + err.Message;
    if (err.Warned) report.Damage = err.Warning;
    if (err.ProfileWarned)
        report.Warnings.push_back(std::string("ICC profile: ") + err.ProfileWarning + "; left out");
    out = std::move(image);
    meta = std::move(found);
    return {};
}

bool EncodeJpeg(const Image &image, int quality, const Metadata &meta, ByteSink &sink, std::string &error,
                bool (*keepGoing)(double)) {
    ErrorManager err{};
    auto dest = std::make_unique<SinkDestination>();
    dest->Sink = &sink;
    const bool ok = EncodeRows(&image, quality, &meta, dest.get(), &err, keepGoing);
    if (!ok) error = err.Message;
    return ok;
}

}  // namespace tool
