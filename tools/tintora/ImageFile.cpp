/*
 * Turns picture files into pixels plus metadata and back again, leaving the codec work to the
 * Decode and Encode functions of the format headers. Reading goes by content: ReadImageFile takes
 * the format from the first bytes, runs the decoder, then sorts the outcome into refusal, damage
 * and warnings. Writing goes by the FileFormat the caller passes, which FormatFromName can supply
 * from a path, and EncodeImage delivers the bytes to a ByteSink. TIFF, WebP and AVIF/HEIC exist
 * only under their build macros, which FormatBuilt and both codec switches test, so a new optional
 * format has to be added in all three places.
 */
#include "ImageFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BmpFile.h"
#include "HeifFile.h"
#include "JpegFile.h"
#include "PngFile.h"
#include "TiffFile.h"
#include "ToolError.h"
#include "WebpFile.h"

namespace tool {

namespace {

// Compressed files never exceed this for the images the tool accepts.
constexpr uint64_t kMaxFileBytes = kMaxImageBytes + (1u << 20);

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names above 0x7F pass
// through untouched.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string &s, const std::string &tail) {
    // The length test has to come first: the sizes are unsigned, and for a name shorter than the
    // tail the subtraction would wrap round. For "a.png" and ".png" the comparison starts at 5 - 4
    // = 1.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The Debian package a format's library comes in, for the message of a build
// that left it out.
const char *PackageOf(FileFormat format) {
    switch (format) {
        case FileFormat::Tiff:
            return "libtiff-dev";
        case FileFormat::Webp:
            return "libwebp-dev";
        // AVIF and HEIC share one library. PNG, JPEG and BMP would land here too, but FormatBuilt
        // is true for them and EncodeImage has a case for each, so NotBuilt is not reached with
        // them.
        default:
            return "libheif-dev";
    }
}

std::string NotBuilt(FileFormat format) {
    return std::string("this tintora was built without ") + FormatName(format) + " support (install " +
           PackageOf(format) + " and configure again)";
}

// What the file's first bytes say it is; false for none of the formats.
bool Recognise(const uint8_t *d, size_t n, FileFormat &format) {
    // Each test checks the length before it touches the bytes, so an empty buffer, whose pointer
    // may be null, falls through to false. PNG is not among the tests: ReadImageFile looks for its
    // signature before it calls this.
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        format = FileFormat::Jpeg;
    } else if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        format = FileFormat::Bmp;
    } else if (n >= 4 && ((std::memcmp(d, "II*\0", 4) == 0) || std::memcmp(d, "MM\0*", 4) == 0)) {
        // The two byte orders of classic TIFF. The zero byte is part of the signature, hence
        // memcmp with a length instead of a string comparison.
        format = FileFormat::Tiff;
    } else if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) {
        // Bytes 4 to 7 hold the RIFF chunk size, which differs from file to file and is skipped.
        format = FileFormat::Webp;
    } else if (n >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0) {
        // The major brand tells AV1 from HEVC; the decoder reads both.
        format = std::memcmp(d + 8, "avif", 4) == 0 || std::memcmp(d + 8, "avis", 4) == 0 ? FileFormat::Avif
                                                                                          : FileFormat::Heic;
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The rest of a stream, read once: it may be a pipe or a FIFO.
bool ReadWholeStream(std::FILE *f, std::vector<uint8_t> &bytes, std::string &error) {
    bytes.clear();
    uint8_t chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n > 0) {
            // Tested before the insert, so the buffer never grows past the limit even when a pipe
            // has no end. A file of exactly kMaxFileBytes still passes.
            if (bytes.size() + n > kMaxFileBytes) {
                error = "file is too large";
                return false;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // A short count means either the end of the stream or a read error; ferror below tells the
        // two apart.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(f) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool read = ReadWholeStream(f, bytes, error);
    // The reason for a failure is already a string in error by now, so closing the file cannot
    // disturb it through errno.
    std::fclose(f);
    return read;
}

// True when the file starts with the PNG signature.
bool IsPngFile(std::FILE *file) {
    uint8_t head[8];
    const bool png = std::fread(head, 1, sizeof head, file) == sizeof head &&
                     std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    // Going back to the start lets the caller read the whole file from its first byte. rewind also
    // clears the end-of-file mark that a file shorter than 8 bytes has just set. It needs a
    // seekable file, which ReadImageFile makes sure of first.
    std::rewind(file);
    return png;
}

LoadedImage ReadImageFile(const std::string &path, const ReadOptions &options) {
    std::vector<uint8_t> bytes;
    std::string error;
    LoadedImage loaded;
    DecodeReport report;
    report.AcceptDamaged = options.AcceptDamaged;
    report.Progress = options.Progress;
    report.MaxPixels = options.MaxPixels;
    // A PNG file is decoded as it is read; the other formats, and anything
    // that can be read only once (a pipe, a FIFO), from memory.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) Fail(Exit::Input, "cannot read '" + path + "': " + std::strerror(errno));
    struct stat st;
    // The order matters: IsPngFile consumes 8 bytes and rewinds, which a pipe cannot do, so it
    // runs only once fstat has shown a regular file. A PNG that arrives through a pipe is caught
    // by the signature test on the bytes in memory further down.
    const bool png = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && IsPngFile(file);
    if (png) {
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        loaded.Format = FileFormat::Png;
        error = DecodePng(file, loaded.Pixels, loaded.ReducedFrom16, loaded.Meta, report,
                          options.KeepWide ? &loaded.Wide : nullptr);
        std::fclose(file);
    } else {
        const bool read = ReadWholeStream(file, bytes, error);
        std::fclose(file);
        if (!read) Fail(Exit::Input, "cannot read '" + path + "': " + error);
    }
    const uint8_t *d = bytes.data();
    const size_t n = bytes.size();
    // bytes was never filled on this path. Without this branch the chain would go on to Recognise
    // with n = 0 and replace the result of DecodePng with "file is empty".
    if (png) {
        // Decoded above.
    } else if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        loaded.Format = FileFormat::Png;
        error = DecodePng(d, n, loaded.Pixels, loaded.ReducedFrom16, loaded.Meta, report,
                          options.KeepWide ? &loaded.Wide : nullptr);
    } else if (!Recognise(d, n, loaded.Format)) {
        error = n == 0 ? "file is empty" : "not a PNG, JPEG, BMP, TIFF, WebP, AVIF or HEIC file";
    } else if (!FormatBuilt(loaded.Format)) {
        error = NotBuilt(loaded.Format);
    } else {
        switch (loaded.Format) {
            case FileFormat::Jpeg:
                error = DecodeJpeg(d, n, loaded.Pixels, loaded.Meta, report);
                break;
            case FileFormat::Bmp:
                // DecodeBmp is given only the pixel limit, not the report or the metadata, so a
                // BMP comes back with empty Meta and without damage or warnings.
                error = DecodeBmp(d, n, loaded.Pixels, report.MaxPixels);
                break;
#ifdef TINTORA_HAVE_TIFF
            case FileFormat::Tiff:
                error = DecodeTiff(d, n, loaded.Pixels, loaded.ReducedFrom16, loaded.Meta, report,
                                   options.KeepWide ? &loaded.Wide : nullptr);
                break;
#endif
#ifdef TINTORA_HAVE_WEBP
            case FileFormat::Webp:
                error = DecodeWebp(d, n, loaded.Pixels, loaded.Meta, report);
                break;
#endif
#ifdef TINTORA_HAVE_HEIF
            case FileFormat::Avif:
            case FileFormat::Heic:
                error = DecodeHeif(d, n, loaded.Pixels, loaded.ReducedFrom16, loaded.Meta, report,
                                   options.KeepWide ? &loaded.Wide : nullptr);
                break;
#endif
            default:
                // FormatBuilt tests the same macros as the cases above, so a format that was left
                // out of the build has normally been refused before the switch.
                error = NotBuilt(loaded.Format);
                break;
        }
    }
    // A decoder's error string means there is no usable picture, and it ends the read whatever
    // AcceptDamaged says. Damage is the milder outcome: pixels were decoded, and the option
    // decides whether they are kept.
    if (!error.empty()) Fail(Exit::Input, "cannot read '" + path + "': " + error);
    const char *format = FormatName(loaded.Format);
    if (!report.Damage.empty()) {
        if (!options.AcceptDamaged)
            Fail(Exit::Input, "'" + path + "' is damaged: " + format + ": " + report.Damage +
                                  " (nothing written; --accept-damaged takes what can be decoded)");
        // Printed even with options.Quiet, which holds back only the decoder's warnings below.
        std::fprintf(stderr,
                     "tintora: warning: '%s' is damaged: %s: %s; taken as decoded (--accept-damaged)\n",
                     path.c_str(), format, report.Damage.c_str());
    }
    if (!options.Quiet)
        for (const std::string &w : report.Warnings)
            std::fprintf(stderr, "tintora: warning: '%s': %s: %s\n", path.c_str(), format, w.c_str());
    return loaded;
}

// Decoders call this with the sizes from the file's header. The limit itself is allowed: with the
// default of 268435456, 16384x16384 passes and 16385x16384 (268451840) is refused. A side of zero
// passes too, since this checks only the upper bound.
std::string PixelLimitRefusal(uint64_t width, uint64_t height, const DecodeReport &report) {
    // Both sides are at most 32 bits wide, so the product stays inside 64.
    if (width > UINT32_MAX || height > UINT32_MAX || width * height > report.MaxPixels)
        return "image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is more than " +
               std::to_string(report.MaxPixels) + " pixels (--max-pixels N allows up to N)";
    return {};
}

bool FormatFromName(const std::string &path, FileFormat &format) {
    struct Extension {
        const char *Tail;
        FileFormat Format;
    };
    static constexpr Extension kExtensions[] = {
        {".png", FileFormat::Png},   {".jpg", FileFormat::Jpeg},  {".jpeg", FileFormat::Jpeg},
        {".bmp", FileFormat::Bmp},   {".tif", FileFormat::Tiff},  {".tiff", FileFormat::Tiff},
        {".webp", FileFormat::Webp}, {".avif", FileFormat::Avif}, {".heic", FileFormat::Heic},
        {".heif", FileFormat::Heic},
    };
    // The whole path is lowered, but only its end is compared. Every tail starts with its only
    // dot, so at most one can match and the order of the table does not matter: "Scan.TIFF" fails
    // ".tif" and matches ".tiff". format is left alone when nothing matches.
    const std::string name = Lower(path);
    for (const Extension &e : kExtensions)
        if (EndsWith(name, e.Tail)) {
            format = e.Format;
            return true;
        }
    return false;
}

const char *KnownExtensions() {
    return ".png, .jpg, .jpeg, .bmp, .tif, .tiff, .webp, .avif, .heic or .heif";
}

const char *FormatName(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return "PNG";
        case FileFormat::Jpeg:
            return "JPEG";
        case FileFormat::Tiff:
            return "TIFF";
        case FileFormat::Webp:
            return "WebP";
        case FileFormat::Avif:
            return "AVIF";
        case FileFormat::Heic:
            return "HEIC";
        default:
            return "BMP";
    }
}

// The macros become constants here so that callers can ask at run time. One library answers for
// both AVIF and HEIC; PNG, JPEG and BMP are in every build.
bool FormatBuilt(FileFormat format) {
#ifdef TINTORA_HAVE_TIFF
    constexpr bool kTiff = true;
#else
    constexpr bool kTiff = false;
#endif
#ifdef TINTORA_HAVE_WEBP
    constexpr bool kWebp = true;
#else
    constexpr bool kWebp = false;
#endif
#ifdef TINTORA_HAVE_HEIF
    constexpr bool kHeif = true;
#else
    constexpr bool kHeif = false;
#endif
    if (format == FileFormat::Tiff) return kTiff;
    if (format == FileFormat::Webp) return kWebp;
    if (format == FileFormat::Avif || format == FileFormat::Heic) return kHeif;
    return true;
}

bool HasQuality(FileFormat format) {
    // Each format with a lossless mode has a lossy one as well, so JPEG is the only one to add.
    return format == FileFormat::Jpeg || HasLosslessMode(format);
}

bool HasLosslessMode(FileFormat format) {
    return format == FileFormat::Webp || format == FileFormat::Avif || format == FileFormat::Heic;
}

bool EncodeImage(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                 std::vector<uint8_t> &file, bool (*keepGoing)(double)) {
    // VectorSink appends, so bytes left from an earlier call would otherwise stand in front of the
    // new file.
    file.clear();
    VectorSink sink(file);
    return EncodeImage(image, format, options, meta, sink, keepGoing);
}

// Returns false only when keepGoing asked to stop; other failures throw. PNG and JPEG write to
// sink while they encode, so it may already hold part of a file in either case.
bool EncodeImage(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                 ByteSink &sink, bool (*keepGoing)(double)) {
    std::string error;
    bool ok = true;
    // The formats whose library writes into memory first.
    std::vector<uint8_t> whole;
    bool inMemory = false;
    switch (format) {
        case FileFormat::Png:
            ok = EncodePng(image, meta, sink, error, keepGoing, options.Wide, options.PngLevel);
            break;
        case FileFormat::Jpeg:
            ok = EncodeJpeg(image, options.Quality, meta, sink, error, keepGoing);
            break;
        case FileFormat::Bmp:
            // EncodeBmp takes neither meta nor keepGoing, so a BMP is encoded without progress
            // calls and cannot be stopped.
            whole = EncodeBmp(image);
            inMemory = true;
            break;
#ifdef TINTORA_HAVE_TIFF
        case FileFormat::Tiff:
            ok = EncodeTiff(image, meta, whole, error, keepGoing, options.Wide);
            inMemory = true;
            break;
#endif
#ifdef TINTORA_HAVE_WEBP
        case FileFormat::Webp:
            ok = EncodeWebp(image, options, meta, whole, error, keepGoing);
            inMemory = true;
            break;
#endif
#ifdef TINTORA_HAVE_HEIF
        case FileFormat::Avif:
        case FileFormat::Heic:
            ok = EncodeHeif(image, format, options, meta, whole, error, keepGoing);
            inMemory = true;
            break;
#endif
        default:
            Fail(Exit::Output, NotBuilt(format));
    }
    // ok is tested first so that the partial buffer of an encoder that failed or was stopped never
    // reaches the sink.
    if (ok && inMemory && !sink.Put(whole.data(), whole.size())) {
        ok = false;
        error = "cannot write";
    }
    // The word "stopped" is how an encoder tells a cancelled run from a failure, as EncodeJpeg
    // does. An encoder that worded it differently would turn a cancel into an exception.
    if (!ok && error != "stopped")
        Fail(Exit::Output, std::string("cannot encode the ") + FormatName(format) + " image: " + error);
    return ok;
}

}  // namespace tool
