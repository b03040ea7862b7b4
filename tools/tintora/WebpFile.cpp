/*
 * Decodes and encodes still WebP pictures with libwebp, and carries the ICC, EXIF and XMP chunks
 * along. Decoding checks the header and the size limit, allocates, collects the chunks through the
 * demuxer and then decodes straight into the new image, which replaces the caller's only at the
 * end. Encoding compresses into a memory writer, copies the result to the output vector and, if
 * there is metadata, has the muxer rebuild that vector with the chunks added. Failures come back
 * as text; damage found while decoding goes into the report instead.
 */
#include "WebpFile.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <new>
#include <utility>

namespace tool {

namespace {

// Some writers put JPEG's "Exif\0\0" before the EXIF structure; the chunk
// holds the structure alone.
constexpr char kExifPrefix[] = "Exif\0";  // with its terminator: "Exif\0\0"
// Six bytes: the four letters, the written zero and the literal's own terminator.
constexpr size_t kExifPrefixBytes = sizeof kExifPrefix;

// Takes the first chunk of that name (numbering starts at 1) and leaves into as it is when there
// is none. The bytes are copied because the iterator only points into the file's data.
void TakeChunk(const WebPDemuxer *demux, const char *fourcc, std::vector<uint8_t> &into) {
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk) != 0) {
        into.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// What the file's chunks carry; a file cut short keeps those read before the cut.
void TakeMetadata(const uint8_t *data, size_t size, Metadata &meta) {
    const WebPData whole{data, size};
    WebPDemuxState state;
    // The partial demuxer accepts incomplete data. It gives null when too little can be parsed,
    // and the picture then simply has no metadata.
    WebPDemuxer *demux = WebPDemuxPartial(&whole, &state);
    if (demux == nullptr) return;
    TakeChunk(demux, "ICCP", meta.Icc);
    TakeChunk(demux, "EXIF", meta.Exif);
    TakeChunk(demux, "XMP ", meta.Xmp);
    WebPDemuxDelete(demux);
    // The length is compared first so that memcmp does not read past a short chunk.
    if (meta.Exif.size() >= kExifPrefixBytes &&
        std::memcmp(meta.Exif.data(), kExifPrefix, kExifPrefixBytes) == 0)
        meta.Exif.erase(meta.Exif.begin(), meta.Exif.begin() + kExifPrefixBytes);
}

const char *EncoderError(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "WebP pictures are at most 16383 pixels wide and high";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "the compressed picture is too large (try a lower --quality)";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "the file would exceed 4 GiB";
        case VP8_ENC_ERROR_USER_ABORT:
            return "stopped";
        default:
            return "the encoder failed";
    }
}

// Called by the encoder with 0 to 100, so 40 becomes 0.4. Returning 0 aborts the encoding with
// VP8_ENC_ERROR_USER_ABORT, which EncoderError turns into "stopped", the same word EncodeTiff
// uses.
int OnProgress(int percent, const WebPPicture *picture) {
    auto keepGoing = reinterpret_cast<bool (*)(double)>(picture->user_data);
    return keepGoing == nullptr || keepGoing(percent / 100.0) ? 1 : 0;
}

// The bitstream with the metadata chunks added by the muxer.
bool AddMetadata(const Metadata &meta, std::vector<uint8_t> &file, std::string &error) {
    // Refers to file's storage without copying it, as the 0 passed to WebPMuxCreate says. The
    // vector must therefore stay unchanged until the mux is deleted.
    const WebPData bitstream{file.data(), file.size()};
    WebPMux *mux = WebPMuxCreate(&bitstream, 0);
    if (mux == nullptr) {
        error = "cannot add the metadata";
        return false;
    }
    const struct {
        const char *FourCc;
        const std::vector<uint8_t> &Bytes;
    } chunks[] = {{"ICCP", meta.Icc}, {"EXIF", meta.Exif}, {"XMP ", meta.Xmp}};
    bool ok = true;
    for (const auto &c : chunks) {
        if (c.Bytes.empty()) continue;
        const WebPData payload{c.Bytes.data(), c.Bytes.size()};
        // Once one chunk fails, ok stays false and the remaining calls are skipped. The payloads
        // are not copied either, so meta must last until assembly.
        ok = ok && WebPMuxSetChunk(mux, c.FourCc, &payload, 0) == WEBP_MUX_OK;
    }
    WebPData assembled;
    // Initialised up front so that the clearing below is valid even if assembly was not reached.
    WebPDataInit(&assembled);
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (ok) {
        try {
            // The assembled file is a separate buffer and the mux is already gone, so overwriting
            // the vector is now allowed.
            file.assign(assembled.bytes, assembled.bytes + assembled.size);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    WebPDataClear(&assembled);
    if (!ok) error = "cannot add the metadata";
    return ok;
}

}  // namespace

std::string DecodeWebp(const uint8_t *data, size_t size, Image &out, Metadata &meta, DecodeReport &report) {
    WebPBitstreamFeatures features;
    // Reads the header only, giving the dimensions and the alpha flag needed to size the image
    // before any pixel is decoded.
    const VP8StatusCode head = WebPGetFeatures(data, size, &features);
    if (head == VP8_STATUS_NOT_ENOUGH_DATA) return "WebP: file is cut short before its picture";
    if (head != VP8_STATUS_OK) return "WebP: not a valid WebP file";
    if (features.has_animation != 0) return "WebP: animated WebP files are not supported";
    if (const std::string refusal = PixelLimitRefusal(static_cast<uint32_t>(features.width),
                                                      static_cast<uint32_t>(features.height), report);
        !refusal.empty())
        return "WebP: " + refusal;
    Image image;
    bool allocated = false;
    try {
        allocated = image.Allocate(features.width, features.height, features.has_alpha != 0 ? 4 : 3);
        if (allocated) TakeMetadata(data, size, meta);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) return "WebP: image too large";
    // The incremental decoder keeps the rows it could decode before a cut or
    // corrupt data, for --accept-damaged.
    WebPIDecoder *decoder = WebPINewRGB(image.Channels == 4 ? MODE_BGRA : MODE_BGR, image.Pixels.data(),
                                        image.Pixels.size(), image.Stride);
    if (decoder == nullptr) return "WebP: out of memory";
    // The whole file is handed over at once, so a decoder still waiting for more
    // (VP8_STATUS_SUSPENDED) means the file ended early.
    const VP8StatusCode status = WebPIUpdate(decoder, data, size);
    // The decoder writes into image.Pixels directly and is deleted before the image is moved to
    // out; deleting it leaves the pixels in place.
    WebPIDelete(decoder);
    if (status == VP8_STATUS_OUT_OF_MEMORY) return "WebP: out of memory";
    // Unaccepted damage returns an empty string and leaves out untouched, so the caller has to
    // check report.Damage too. The metadata has already been filled in by then.
    if (status != VP8_STATUS_OK) {
        report.Damage = status == VP8_STATUS_SUSPENDED ? "file is cut short" : "corrupt compressed data";
        if (!report.AcceptDamaged) return {};
    }
    if (report.Progress != nullptr) report.Progress(1.0);
    out = std::move(image);
    return {};
}

bool EncodeWebp(const Image &image, const EncodeOptions &options, const Metadata &meta,
                std::vector<uint8_t> &file, std::string &error, bool (*keepGoing)(double)) {
    WebPConfig config;
    // Fails when the library's version is not compatible with the header compiled against.
    if (WebPConfigInit(&config) == 0) {
        error = "the encoder does not match its header";
        return false;
    }
    if (options.Lossless) {
        config.lossless = 1;
        // Colours under transparent pixels are kept too, so the file gives
        // back every byte.
        config.exact = 1;
    } else {
        config.quality = static_cast<float>(options.Quality);
    }
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        error = "the encoder does not match its header";
        return false;
    }
    picture.width = image.Width;
    picture.height = image.Height;
    // Lossless compression works on ARGB pixels, lossy on YUV, so this must be set before the
    // import converts the picture.
    picture.use_argb = options.Lossless ? 1 : 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    picture.progress_hook = OnProgress;
    // The callback travels as a plain pointer and OnProgress casts it back; null means no one
    // wants to be asked.
    picture.user_data = reinterpret_cast<void *>(keepGoing);
    // Checked here so that an oversized picture is refused before its pixels are imported. From
    // this point failures only clear ok, so that the picture and the writer are freed on one
    // common path.
    bool ok = image.Width <= WEBP_MAX_DIMENSION && image.Height <= WEBP_MAX_DIMENSION;
    if (!ok) error = EncoderError(VP8_ENC_ERROR_BAD_DIMENSION);
    if (ok) {
        ok = (image.Channels == 4 ? WebPPictureImportBGRA(&picture, image.Pixels.data(), image.Stride)
                                  : WebPPictureImportBGR(&picture, image.Pixels.data(), image.Stride)) != 0;
        if (!ok) error = "out of memory";
    }
    if (ok) {
        ok = WebPEncode(&config, &picture) != 0;
        if (!ok) error = EncoderError(picture.error_code);
    }
    if (ok) {
        try {
            // The writer's memory belongs to libwebp and is released below, so the result is
            // copied out first.
            file.assign(writer.mem, writer.mem + writer.size);
        } catch (const std::bad_alloc &) {
            error = "out of memory";
            ok = false;
        }
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    // Comes last because the muxer needs a complete bitstream to start from. If it fails, the
    // encoding as a whole fails rather than giving a file without its metadata.
    if (ok && !meta.Empty()) ok = AddMetadata(meta, file, error);
    return ok;
}

}  // namespace tool
