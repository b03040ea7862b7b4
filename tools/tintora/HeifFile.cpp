/*
 * Reads and writes AVIF and HEIC pictures through libheif, turning its red-first pixels into the
 * blue-first order of Image and back. DecodeHeif opens the container, checks the size of the
 * primary image, collects the metadata and then decodes, either to 8 bits or to wide samples with
 * an 8-bit copy. EncodeHeif works in the order libheif needs: pixels and ICC profile before the
 * encoding, EXIF and XMP on the handle that the encoding returns, the container last. libheif
 * objects are held by owning pointers, so an early return releases them, and Failed turns a
 * libheif error into the message passed to the caller.
 */
#include "HeifFile.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tool {

namespace {

// Tells the XMP packet apart from other blocks of type "mime".
constexpr char kXmpType[] = "application/rdf+xml";

// This and the next five types are deleters that let unique_ptr own libheif's C objects.
// unique_ptr does not call a deleter for a null pointer, so a failed allocation needs no special
// care.
struct ContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct EncoderFree {
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx *n) const { heif_nclx_color_profile_free(n); }
};
struct OptionsFree {
    void operator()(heif_encoding_options *o) const { heif_encoding_options_free(o); }
};

// True means failure, with the reason in error; on success error is left alone. Chained with ||,
// the first failing call stops the chain and its message is the one kept.
bool Failed(const heif_error &e, std::string &error) {
    if (e.code == heif_error_Ok) return false;
    error = e.message != nullptr && *e.message != '\0' ? e.message : "libheif error";
    return true;
}

// The metadata block of a type (and content type) attached to the image.
std::vector<uint8_t> Block(const heif_image_handle *handle, const char *type, const char *contentType) {
    // No blocks of this type is an ordinary case and gives an empty result, not an error.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (const heif_item_id id : ids) {
        const char *content = heif_image_handle_get_metadata_content_type(handle, id);
        // A null contentType accepts any block of the type, as for "Exif". Otherwise a block
        // without a content type is passed over like one with a different type.
        if (contentType != nullptr && (content == nullptr || std::strcmp(content, contentType) != 0))
            continue;
        // An empty or unreadable block does not end the search; the first matching block that can
        // be read is returned.
        std::vector<uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
        if (bytes.empty() || heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok)
            continue;
        return bytes;
    }
    return {};
}

// Missing or unreadable metadata leaves its field as it was or empty and does not fail the
// decoding. Only the two ICC kinds of profile are taken; a picture described by nclx values alone
// yields no Icc.
void TakeMetadata(const heif_image_handle *handle, Metadata &meta) {
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
        if (!icc.empty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            meta.Icc = std::move(icc);
    }
    // An EXIF block starts with the offset of the EXIF structure after it.
    const std::vector<uint8_t> exif = Block(handle, "Exif", nullptr);
    if (exif.size() >= 4) {
        // The offset is big-endian and counted from the end of its own four bytes. With 00 00 00
        // 06, six bytes are skipped and the EXIF data starts at index 10. The 64-bit sum cannot
        // wrap for a huge offset, so the comparison below rejects offsets that leave no data.
        const uint64_t skip =
            (uint64_t{exif[0]} << 24 | uint64_t{exif[1]} << 16 | uint64_t{exif[2]} << 8 | exif[3]);
        if (4 + skip < exif.size())
            meta.Exif.assign(exif.begin() + static_cast<ptrdiff_t>(4 + skip), exif.end());
    }
    meta.Xmp = Block(handle, "mime", kXmpType);
}

// Callback through which heif_context_write delivers the finished file; userdata is the vector
// given to that call. It appends, so the data may come in several pieces.
heif_error WriteOut(heif_context *, const void *data, size_t size, void *userdata) {
    auto *file = static_cast<std::vector<uint8_t> *>(userdata);
    // The caller is a C interface, which an exception must not cross. Lack of memory is returned
    // as an error instead, and Failed reports it in EncodeHeif. The message is a literal because
    // heif_error holds just a pointer to it.
    try {
        const auto *bytes = static_cast<const uint8_t *>(data);
        file->insert(file->end(), bytes, bytes + size);
    } catch (const std::bad_alloc &) {
        return heif_error{heif_error_Encoding_error, heif_suberror_Unspecified, "out of memory"};
    }
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "success"};
}

}  // namespace

namespace {

// The samples of a deeper picture (10 or 12 bits, decoded little-endian),
// each stretched to 16 bits: v (65535 / max) rounded.
bool WideSamples(const heif_image *decoded, int bits, int channels, WideImage &wide) {
    // wide must already be allocated with the size of the decoded picture and the same number of
    // channels; the loops take their limits from it.
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (plane == nullptr || bits < 9 || bits > 16) return false;
    // The largest sample value at this depth, 1023 for 10 bits.
    const uint32_t top = (1u << bits) - 1;
    for (int32_t y = 0; y < wide.Height; ++y) {
        const uint8_t *from = plane + static_cast<ptrdiff_t>(y) * stride;
        uint16_t *to = wide.Row(y);
        for (int32_t x = 0; x < wide.Width; ++x, from += 2 * channels, to += channels) {
            // Source sample for each target sample: blue is third in libheif's order and comes
            // first here, while green and alpha keep their places.
            static constexpr int kOrder[4] = {2, 1, 0, 3};
            for (int k = 0; k < channels; ++k) {
                // The low byte comes first. Capping at top keeps a stray high bit from pushing the
                // result past 65535.
                const uint32_t v =
                    std::min<uint32_t>(top, from[2 * kOrder[k]] | (from[2 * kOrder[k] + 1] << 8));
                // Adding half of top rounds to nearest. At 10 bits, 512 gives (512 * 65535 + 511)
                // / 1023 = 32800, and 1023 gives exactly 65535. Even at 16 bits the sum stays
                // within 32 bits.
                to[k] = static_cast<uint16_t>((v * 65535u + top / 2) / top);
            }
        }
    }
    return true;
}

}  // namespace

std::string DecodeHeif(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                       DecodeReport &report, WideImage *wide) {
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return "HEIF: out of memory";
    std::string error;
    // libheif reads from the caller's buffer without copying it, so data must stay valid and
    // unchanged while context exists, that is until this function returns.
    if (Failed(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr), error))
        return "HEIF: " + error;
    heif_image_handle *rawHandle = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context.get(), &rawHandle), error))
        return "HEIF: " + error;
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    // Uses the size the container declares, so an oversized picture is refused before its pixels
    // are decoded.
    if (const std::string refusal =
            PixelLimitRefusal(static_cast<uint32_t>(heif_image_handle_get_width(handle.get())),
                              static_cast<uint32_t>(heif_image_handle_get_height(handle.get())), report);
        !refusal.empty())
        return "HEIF: " + refusal;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // Collected apart and moved to meta on the two successful exits, so a failed decoding leaves
    // the caller's meta unchanged.
    Metadata found;
    try {
        TakeMetadata(handle.get(), found);
    } catch (const std::bad_alloc &) {
        return "HEIF: out of memory";
    }
    heif_image *rawImage = nullptr;
    // The image as coded, with its rotation and mirroring applied: at 8 bits,
    // or a deeper one at its own depth when its samples are kept.
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    // A deeper picture takes the wide path only if the caller gave somewhere to keep its samples;
    // otherwise libheif is asked for 8 bits.
    const bool deep = wide != nullptr && bits > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (Failed(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, nullptr), error))
        return "HEIF: " + error;
    std::unique_ptr<heif_image, ImageFree> decoded(rawImage);
    if (deep) {
        WideImage samples;
        const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
        const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
        bool made = false;
        try {
            made = samples.Allocate(w, h, alpha ? 4 : 3) &&
                   WideSamples(decoded.get(), bits, samples.Channels, samples);
            // The 8-bit copy has to be made before samples is moved into wide. HighBytes can still
            // come back empty, since Image pads its rows and WideImage does not, hence the second
            // test below.
            if (made) out = HighBytes(samples);
        } catch (const std::bad_alloc &) {
            made = false;
        }
        if (!made || out.Pixels.empty()) return "HEIF: image too large or unusable";
        if (report.Progress != nullptr) report.Progress(1.0);
        // Nothing was lost here: the full depth is in wide, and out is just its copy.
        reducedFrom16 = false;
        *wide = std::move(samples);
        meta = std::move(found);
        return {};
    }
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    // libheif chooses the stride, which may exceed width times channels, so rows are addressed
    // through it and not by running on from the previous row.
    const uint8_t *plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    Image image;
    bool allocated = false;
    // Allocate returns false for an unusable size but throws when memory runs out; both end in the
    // same message.
    try {
        allocated = plane != nullptr && image.Allocate(width, height, alpha ? 4 : 3);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) return "HEIF: image too large or unusable";
    const int channels = image.Channels;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = plane + static_cast<ptrdiff_t>(y) * stride;
        uint8_t *to = image.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // Red and blue change places; the fourth byte, if there is one, keeps its position.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (channels == 4) to[3] = from[3];
            from += channels;
            to += channels;
        }
    }
    if (report.Progress != nullptr) report.Progress(1.0);
    // A depth above 8 gets this far only when wide is null, so this tells the caller that
    // precision was dropped.
    reducedFrom16 = bits > 8;
    out = std::move(image);
    meta = std::move(found);
    return {};
}

bool EncodeHeif(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                std::vector<uint8_t> &file, std::string &error, bool (*keepGoing)(double)) {
    // WriteOut appends, so bytes left from an earlier use would end up in front of the new file.
    file.clear();
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        error = "out of memory";
        return false;
    }
    heif_encoder *rawEncoder = nullptr;
    const heif_compression_format compression =
        format == FileFormat::Avif ? heif_compression_AV1 : heif_compression_HEVC;
    // Fails when the libheif in use has no encoder for the format, so that is found out before any
    // pixels are copied.
    if (Failed(heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder), error))
        return false;
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);

    const bool alpha = image.Channels == 4;
    heif_image *rawImage = nullptr;
    if (Failed(
            heif_image_create(image.Width, image.Height, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage),
            error))
        return false;
    std::unique_ptr<heif_image, ImageFree> picture(rawImage);
    if (Failed(heif_image_add_plane(picture.get(), heif_channel_interleaved, image.Width, image.Height, 8),
               error))
        return false;
    // The target stride is libheif's own and the source stride is that of Image, so each row is
    // located separately on both sides.
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    const int channels = image.Channels;
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t *from = image.Row(y);
        uint8_t *to = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < image.Width; ++x) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (channels == 4) to[3] = from[3];
            from += channels;
            to += channels;
        }
    }
    // The profile belongs to the picture and has to be set before encoding, unlike EXIF and XMP,
    // which are attached to the encoded item.
    if (!meta.Icc.empty() &&
        Failed(heif_image_set_raw_color_profile(picture.get(), "prof", meta.Icc.data(), meta.Icc.size()),
               error))
        return false;

    // settings will hold a bare pointer to nclx in the lossless case, so nclx must exist until the
    // encoding is done; both last until the function returns.
    std::unique_ptr<heif_encoding_options, OptionsFree> settings(heif_encoding_options_alloc());
    std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
    if (!settings || !nclx) {
        error = "out of memory";
        return false;
    }
    if (options.Lossless) {
        // Lossless needs the samples coded as they are: full 4:4:4 chroma and
        // the identity matrix (RGB stored as GBR planes), told both to the
        // coder and in the file, or the colour conversion loses bytes.
        if (Failed(heif_encoder_set_lossless(encoder.get(), 1), error) ||
            Failed(heif_encoder_set_parameter(encoder.get(), "chroma", "444"), error))
            return false;
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        // BT.709 primaries with the IEC 61966-2-1 curve describe sRGB, and the full range flag
        // says that samples use 0 to 255.
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->full_range_flag = 1;
        if (Failed(heif_image_set_nclx_color_profile(picture.get(), nclx.get()), error)) return false;
        settings->output_nclx_profile = nclx.get();
        // With an ICC profile too, the file keeps both colour boxes, so that
        // readers that look at the container find the matrix as well.
        settings->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    } else if (Failed(heif_encoder_set_lossy_quality(encoder.get(), options.Quality), error)) {
        return false;
    }
    // A null keepGoing means the work cannot be stopped. It is asked before the encoding and again
    // after it, at 0.9; the encoding in between runs to its end once started.
    if (keepGoing != nullptr && !keepGoing(0.0)) {
        error = "stopped";
        return false;
    }
    heif_image_handle *rawHandle = nullptr;
    if (Failed(heif_context_encode_image(context.get(), picture.get(), encoder.get(), settings.get(),
                                         &rawHandle),
               error))
        return false;
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    // Takes the EXIF structure without the leading offset, the form TakeMetadata produces; libheif
    // writes the offset itself.
    if (!meta.Exif.empty() &&
        Failed(heif_context_add_exif_metadata(context.get(), handle.get(), meta.Exif.data(),
                                              static_cast<int>(meta.Exif.size())),
               error))
        return false;
    if (!meta.Xmp.empty() &&
        Failed(heif_context_add_XMP_metadata(context.get(), handle.get(), meta.Xmp.data(),
                                             static_cast<int>(meta.Xmp.size())),
               error))
        return false;
    if (keepGoing != nullptr && !keepGoing(0.9)) {
        error = "stopped";
        return false;
    }
    // The 1 is the version of libheif's writer interface. &file reaches WriteOut as userdata, and
    // a failure there comes back as the result of heif_context_write.
    heif_writer writer{1, WriteOut};
    return !Failed(heif_context_write(context.get(), &writer, &file), error);
}

}  // namespace tool
