// PNG writing: rows filtered as libpng does by default (per row the filter
// whose output has the smallest sum of absolute byte values), compressed with
// zlib at the level asked for (default 3) and libpng's strategy, in
// horizontal strips on several threads. Each strip is a raw deflate stream ended by a sync flush
// (the last by the end of the stream), so that the strips joined form one
// zlib stream; its Adler-32 is combined from the strips'.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "PngFile.h"

namespace tool {

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// Filtered bytes per strip: large enough that the window restart at each
// strip costs nothing measurable, small enough to keep threads busy.
constexpr size_t kStripBytes = 1 << 20;
constexpr int kMaxThreads = 8;

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

bool PutChunk(ByteSink &sink, const char *type, const uint8_t *data, size_t bytes) {
    std::vector<uint8_t> head;
    PutU32(head, static_cast<uint32_t>(bytes));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (bytes > 0) crc = crc32(crc, data, static_cast<uInt>(bytes));
    std::vector<uint8_t> tail;
    PutU32(tail, static_cast<uint32_t>(crc));
    return sink.Put(head.data(), head.size()) && (bytes == 0 || sink.Put(data, bytes)) &&
           sink.Put(tail.data(), tail.size());
}

bool PutChunk(ByteSink &sink, const char *type, const std::vector<uint8_t> &data) {
    return PutChunk(sink, type, data.data(), data.size());
}

uint32_t Weight(const uint8_t *row, size_t bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row in file order (red, green, blue, alpha) from the picture's
// blue-green-red order.
void ToFileOrder(const uint8_t *src, uint8_t *dst, int32_t width, int channels) {
    for (int32_t x = 0; x < width; ++x, src += channels, dst += channels) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (channels == 4) dst[3] = src[3];
    }
}

// The same for 16-bit samples, each written big-endian.
void ToFileOrder(const uint16_t *src, uint8_t *dst, int32_t width, int channels) {
    static constexpr int kOrder[4] = {2, 1, 0, 3};
    for (int32_t x = 0; x < width; ++x, src += channels)
        for (int k = 0; k < channels; ++k) {
            const uint16_t v = src[kOrder[k]];
            *dst++ = static_cast<uint8_t>(v >> 8);
            *dst++ = static_cast<uint8_t>(v);
        }
}

// Row y of the picture in file order: its bytes, or its 16-bit samples.
void FileRow(const Image &image, const WideImage *wide, int32_t y, uint8_t *dst) {
    if (wide != nullptr)
        ToFileOrder(wide->Row(y), dst, wide->Width, wide->Channels);
    else
        ToFileOrder(image.Row(y), dst, image.Width, image.Channels);
}

// The five filters of one row, each a loop of its own so that the compiler
// can vectorise it. bpp bytes before row and prior are readable zeros.
void ApplyFilter(int type, const uint8_t *row, const uint8_t *prior, size_t bytes, int bpp, uint8_t *out) {
    switch (type) {
        case 0:
            std::memcpy(out, row, bytes);
            break;
        case 1:
            for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
            break;
        default:
            for (size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
            break;
    }
}

// Filters row into out (the filter type byte, then the filtered bytes): the
// filter whose bytes have the smallest sum of absolute values, as signed.
void FilterRow(const uint8_t *row, const uint8_t *prior, size_t bytes, int bpp, uint8_t *trial,
               uint8_t *out) {
    uint32_t best = UINT32_MAX;
    for (int type = 0; type < 5; ++type) {
        ApplyFilter(type, row, prior, bytes, bpp, trial);
        const uint32_t weight = Weight(trial, bytes);
        if (weight < best) {
            best = weight;
            out[0] = static_cast<uint8_t>(type);
            std::memcpy(out + 1, trial, bytes);
        }
    }
}

struct Strip {
    int32_t First = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Deflated;
    uLong Adler = 1;
    size_t Filtered = 0;
    bool Ok = false;
    std::atomic<bool> Done{false};
};

void CompressStrip(const Image &image, const WideImage *wide, Strip &strip, bool last, int level) {
    // The filters work on whole pixels: bpp bytes each.
    const int channels = image.Channels * (wide != nullptr ? 2 : 1);
    const size_t bytes = static_cast<size_t>(image.Width) * channels;
    // Each row keeps channels zero bytes in front, the left neighbours of
    // its first pixel; a zero row stands above the picture.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(bytes + channels),
                                    std::vector<uint8_t>(bytes + channels)};
    std::vector<uint8_t> trial(bytes), filtered(bytes + 1);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
    strip.Deflated.resize(deflateBound(&z, static_cast<uLong>((bytes + 1) * strip.Rows)) + 64);
    z.next_out = strip.Deflated.data();
    z.avail_out = static_cast<uInt>(strip.Deflated.size());
    if (strip.First > 0) FileRow(image, wide, strip.First - 1, rows[1].data() + channels);
    bool ok = true;
    for (int32_t r = 0; r < strip.Rows && ok; ++r) {
        const int32_t y = strip.First + r;
        std::vector<uint8_t> &row = rows[r % 2];
        const std::vector<uint8_t> &prior = rows[(r + 1) % 2];
        FileRow(image, wide, y, row.data() + channels);
        FilterRow(row.data() + channels, prior.data() + channels, bytes, channels, trial.data(),
                  filtered.data());
        strip.Adler = adler32(strip.Adler, filtered.data(), static_cast<uInt>(bytes + 1));
        strip.Filtered += bytes + 1;
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(bytes + 1);
        const bool end = r + 1 == strip.Rows;
        const int flush = end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int status = deflate(&z, flush);
        ok = status == (flush == Z_FINISH ? Z_STREAM_END : Z_OK) && z.avail_in == 0;
    }
    strip.Deflated.resize(z.total_out);
    strip.Deflated.shrink_to_fit();
    deflateEnd(&z);
    strip.Ok = ok;
}

}  // namespace

int gPngThreads = 0;

void SetPngThreads(int threads) {
    gPngThreads = threads;
}

bool EncodePng(const Image &image, const Metadata &meta, ByteSink &sink, std::string &error,
               bool (*keepGoing)(double), const WideImage *wide, int level) {
    const int depth = wide != nullptr ? 16 : 8;
    const size_t rowBytes = static_cast<size_t>(image.Width) * image.Channels * (depth / 8) + 1;
    const int32_t rowsPerStrip = static_cast<int32_t>(std::max<size_t>(1, kStripBytes / rowBytes));
    std::vector<Strip> strips(static_cast<size_t>((image.Height + rowsPerStrip - 1) / rowsPerStrip));
    for (size_t i = 0; i < strips.size(); ++i) {
        strips[i].First = static_cast<int32_t>(i) * rowsPerStrip;
        strips[i].Rows = std::min(rowsPerStrip, image.Height - strips[i].First);
    }
    int threads = gPngThreads > 0 ? gPngThreads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, std::min<int>(kMaxThreads, static_cast<int>(strips.size())));

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = sink.Put(kSignature, sizeof kSignature);
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(image.Width));
    PutU32(header, static_cast<uint32_t>(image.Height));
    header.insert(header.end(),
                  {static_cast<uint8_t>(depth), static_cast<uint8_t>(image.Channels == 4 ? 6 : 2), 0, 0, 0});
    ok = ok && PutChunk(sink, "IHDR", header);
    if (ok && !meta.Icc.empty()) {
        std::vector<uint8_t> icc = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
        uLongf packed = compressBound(static_cast<uLong>(meta.Icc.size()));
        icc.resize(icc.size() + packed);
        if (compress2(icc.data() + 13, &packed, meta.Icc.data(), static_cast<uLong>(meta.Icc.size()), 9) ==
            Z_OK) {
            icc.resize(13 + packed);
            ok = PutChunk(sink, "iCCP", icc);
        }
    }
    if (ok && !meta.Exif.empty()) ok = PutChunk(sink, "eXIf", meta.Exif);
    if (ok && !meta.Xmp.empty()) {
        // Keyword, no compression, no language tag, no translated keyword.
        std::vector<uint8_t> text(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
        text.insert(text.end(), {0, 0, 0, 0});
        text.insert(text.end(), meta.Xmp.begin(), meta.Xmp.end());
        ok = PutChunk(sink, "iTXt", text);
    }
    // The zlib stream in IDAT chunks: its header (32 K window), a chunk per
    // strip written as soon as the strips before it are, and the Adler-32 of
    // the filtered data.
    static const uint8_t kZlibHeader[2] = {0x78, 0x5E};
    ok = ok && PutChunk(sink, "IDAT", kZlibHeader, sizeof kZlibHeader);

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{!ok};
    const auto work = [&]() {
        for (size_t i; !stop && (i = next++) < strips.size();) {
            CompressStrip(image, wide, strips[i], i + 1 == strips.size(), level);
            strips[i].Done = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    uLong adler = 1;
    for (size_t written = 0; written < strips.size() && !stop;) {
        Strip &s = strips[written];
        if (threads == 1) {
            CompressStrip(image, wide, s, written + 1 == strips.size(), level);
        } else if (!s.Done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (!s.Ok) {
            error = "compression failed";
            stop = true;
            break;
        }
        adler = adler32_combine(adler, s.Adler, static_cast<z_off_t>(s.Filtered));
        if (!PutChunk(sink, "IDAT", s.Deflated)) {
            error = "cannot write the file";
            stop = true;
            break;
        }
        std::vector<uint8_t>().swap(s.Deflated);
        ++written;
        if (keepGoing != nullptr &&
            !keepGoing(static_cast<double>(written) / static_cast<double>(strips.size()))) {
            error = "stopped";
            stop = true;
        }
    }
    stop = true;
    for (std::thread &t : pool) t.join();
    if (!ok && error.empty()) error = "cannot write the file";
    if (!error.empty()) return false;
    std::vector<uint8_t> check;
    PutU32(check, static_cast<uint32_t>(adler));
    if (!PutChunk(sink, "IDAT", check) || !PutChunk(sink, "IEND", nullptr, 0)) {
        error = "cannot write the file";
        return false;
    }
    return true;
}

}  // namespace tool
