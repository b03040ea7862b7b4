#include "PngFile.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// libpng's own memory is bounded, whatever the file declares: no block
// larger than a chunk may be (a row of the widest picture libpng takes fits
// too), and no more than kMostPngBytes at once. libpng only warns about a
// chunk longer than its limit (the tool makes its minor errors warnings), so
// the allocator is what keeps it from allocating one.
constexpr png_alloc_size_t kMostChunkBytes = 8000000;  // libpng's customary limit
constexpr png_alloc_size_t kMostBlockBytes = kMostChunkBytes + (png_alloc_size_t{64} << 10);
constexpr png_alloc_size_t kMostPngBytes = png_alloc_size_t{64} << 20;
// libpng's customary limit on either side (8 MB rows at most).
constexpr png_uint_32 kMostPngSide = 1000000;
// Each block carries its size in front, aligned for anything.
constexpr size_t kBlockHead = alignof(std::max_align_t);
static_assert(kBlockHead >= sizeof(png_alloc_size_t));

struct PngMemory {
    png_alloc_size_t Live = 0;
};

png_voidp AllocateForPng(png_structp png, png_alloc_size_t bytes) {
    auto *memory = static_cast<PngMemory *>(png_get_mem_ptr(png));
    if (bytes > kMostBlockBytes || bytes > kMostPngBytes - memory->Live) return nullptr;
    auto *block = static_cast<uint8_t *>(std::malloc(kBlockHead + bytes));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    memory->Live += bytes;
    return block + kBlockHead;
}

void FreeForPng(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    uint8_t *block = static_cast<uint8_t *>(pointer) - kBlockHead;
    png_alloc_size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    static_cast<PngMemory *>(png_get_mem_ptr(png))->Live -= bytes;
    std::free(block);
}

// Where the file's bytes come from: memory (Data, Size) or a stream (File).
// Total: the file's size when known (0: a stream of unknown length).
struct MemoryReader {
    std::FILE *File;
    const uint8_t *Data;
    size_t Size;
    size_t At;
    uint64_t Total = 0;
    uint64_t Delivered = 0;
};

uint32_t BigEndian32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A chunk other than image data is read whole into a block of its declared
// length, so a length the rest of the file cannot hold is refused at its
// header. Image data is read piece by piece: a file cut short there is damage.
void CheckChunkLength(png_structp png, const png_bytep header, const MemoryReader &reader) {
    if (reader.Total == 0 || std::memcmp(header + 4, "IDAT", 4) == 0) return;
    const uint64_t length = BigEndian32(header);
    const uint64_t left = reader.Total - std::min(reader.Total, reader.Delivered);
    if (length + 4 <= left) return;  // the data and its CRC
    char type[5];
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(header[4 + i]);
        type[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
    }
    type[4] = '\0';
    char message[128];
    std::snprintf(message, sizeof message,
                  "%s chunk of %llu bytes is longer than the %llu bytes left in the file", type,
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(left));
    png_error(png, message);
}

void ReadFromMemory(png_structp png, png_bytep into, png_size_t length) {
    auto *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (reader->File != nullptr) {
        if (std::fread(into, 1, length, reader->File) != length)
            png_error(png, std::ferror(reader->File) != 0 ? "read error" : "file is cut short");
    } else {
        if (length > reader->Size - reader->At) png_error(png, "file is cut short");
        std::memcpy(into, reader->Data + reader->At, length);
        reader->At += length;
    }
    reader->Delivered += length;
    if (length == 8 && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR)
        CheckChunkLength(png, into, *reader);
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
    uint64_t MaxPixels = kDefaultMaxPixels;
};

// libpng reports errors by longjmp, so the C++ objects this needs (the image
// and the row table) live in the caller and are only reached through pointers.
bool DecodeRows(MemoryReader *reader, ErrorSink *sink, DecodeState *state, PngMemory *memory) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning, memory,
                                               AllocateForPng, FreeForPng);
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
    png_set_user_limits(png, kMostPngSide, kMostPngSide);
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    // Only the profile, EXIF and the XMP packet (iTXt) are carried: other text,
    // suggested palettes and unknown chunks are skipped without being stored.
    static const png_byte kSkipped[] = {'t', 'E',  'X', 't', '\0', 'z', 'T', 'X',
                                        't', '\0', 's', 'P', 'L',  'T', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 3);
    // Colour profiles are carried, not interpreted.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    DecodeReport limit;
    limit.MaxPixels = state->MaxPixels;
    if (const std::string refusal = PixelLimitRefusal(width, height, limit); !refusal.empty()) {
        std::snprintf(sink->Message, sizeof sink->Message, "%s", refusal.c_str());
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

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
    state.MaxPixels = report.MaxPixels;
    PngMemory memory;
    if (!DecodeRows(&reader, &sink, &state, &memory)) {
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
    MemoryReader reader{nullptr, data, size, 0, size};
    return DecodeFrom(reader, out, reducedFrom16, meta, report, wide);
}

std::string DecodePng(std::FILE *file, Image &out, bool &reducedFrom16, Metadata &meta, DecodeReport &report,
                      WideImage *wide) {
    MemoryReader reader{file, nullptr, 0, 0};
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        reader.Total = static_cast<uint64_t>(st.st_size);
    return DecodeFrom(reader, out, reducedFrom16, meta, report, wide);
}

}  // namespace tool
