/*
 * Reads and writes PNG, JPEG and BMP images through one interface. On reading, the format is
 * decided by the first bytes of the file; on writing, the caller names it, and FormatFromName can
 * derive it from a file name. Decoders report back in two ways: an error text always ends the
 * read, while damage ends it only if the options do not accept it. Encoders write to a byte sink,
 * and a vector can take its place.
 */
#include "ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BmpFile.h"
#include "JpegFile.h"
#include "PngFile.h"
#include "ToolError.h"

namespace tool {

namespace {

// Compressed files never exceed this for the images the tool accepts.
constexpr uint64_t kMaxFileBytes = kMaxImageBytes + (1u << 20);

// Changes only ASCII letters, so the result does not depend on the locale.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Returns false with a reason in error instead of failing itself, so that the caller can word the
// message. An empty file counts as success with no bytes.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n > 0) {
            // Tested before the chunk is added, so the buffer never grows past the limit, even for
            // a source whose size is not known beforehand.
            if (bytes.size() + n > kMaxFileBytes) {
                std::fclose(f);
                error = "file is too large";
                return false;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // A short read means either the end of the file or an error; ferror tells them apart after
        // the loop.
        if (n < sizeof chunk) break;
    }
    const bool failed = std::ferror(f) != 0;
    // Saved first because fclose may overwrite errno.
    const int savedErrno = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(savedErrno);
        return false;
    }
    return true;
}

// True when the file starts with the PNG signature.
bool IsPngFile(std::FILE *file) {
    uint8_t head[8];
    // A file shorter than the 8 signature bytes is no PNG, and the comparison is then skipped.
    const bool png = std::fread(head, 1, sizeof head, file) == sizeof head &&
                     std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    // Back to the start, so that the decoder sees the signature again.
    std::rewind(file);
    return png;
}

// Ends in Fail for anything unusable, so a returned image was decoded without an error, and any
// damage in it was explicitly accepted.
LoadedImage ReadImageFile(const std::string &path, const ReadOptions &options) {
    std::vector<uint8_t> bytes;
    std::string error;
    LoadedImage loaded;
    DecodeReport report;
    report.AcceptDamaged = options.AcceptDamaged;
    report.Progress = options.Progress;
    // A PNG is decoded as it is read; the other formats from memory.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) Fail(Exit::Input, "cannot read '" + path + "': " + std::strerror(errno));
    const bool png = IsPngFile(file);
    if (png) {
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        loaded.Format = FileFormat::Png;
        error = DecodePng(file, loaded.Pixels, loaded.ReducedFrom16, loaded.Meta, report);
        std::fclose(file);
    } else {
        std::fclose(file);
        if (!ReadWholeFile(path, bytes, error)) Fail(Exit::Input, "cannot read '" + path + "': " + error);
    }
    // For a PNG, bytes is still empty, so the png test has to come first in the chain below;
    // otherwise n == 0 would report an empty file.
    const uint8_t *d = bytes.data();
    const size_t n = bytes.size();
    if (png) {
        // Decoded above.
    } else if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        loaded.Format = FileFormat::Jpeg;
        error = DecodeJpeg(d, n, loaded.Pixels, loaded.Meta, report);
    } else if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        loaded.Format = FileFormat::Bmp;
        error = DecodeBmp(d, n, loaded.Pixels);
    } else {
        error = n == 0 ? "file is empty" : "not a PNG, JPEG or BMP file";
    }
    if (!error.empty()) Fail(Exit::Input, "cannot read '" + path + "': " + error);
    const char *format = FormatName(loaded.Format);
    if (!report.Damage.empty()) {
        // Damage that the user did not accept is treated like a read error, before anything is
        // returned.
        if (!options.AcceptDamaged)
            Fail(Exit::Input, "'" + path + "' is damaged: " + format + ": " + report.Damage +
                                  " (nothing written; --accept-damaged takes what can be decoded)");
        std::fprintf(stderr,
                     "tintora: warning: '%s' is damaged: %s: %s; taken as decoded (--accept-damaged)\n",
                     path.c_str(), format, report.Damage.c_str());
    }
    // Quiet mutes only these minor warnings; the message about accepted damage above is printed
    // regardless.
    if (!options.Quiet)
        for (const std::string &w : report.Warnings)
            std::fprintf(stderr, "tintora: warning: '%s': %s: %s\n", path.c_str(), format, w.c_str());
    return loaded;
}

// Goes by the ending alone, in any letter case, and never opens the file. When it returns false,
// format is left untouched.
bool FormatFromName(const std::string &path, FileFormat &format) {
    const std::string name = Lower(path);
    if (EndsWith(name, ".png")) {
        format = FileFormat::Png;
    } else if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) {
        format = FileFormat::Jpeg;
    } else if (EndsWith(name, ".bmp")) {
        format = FileFormat::Bmp;
    } else {
        return false;
    }
    return true;
}

const char *FormatName(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return "PNG";
        case FileFormat::Jpeg:
            return "JPEG";
        default:
            return "BMP";
    }
}

// Any earlier content of file is dropped before encoding.
bool EncodeImage(const Image &image, FileFormat format, int jpegQuality, const Metadata &meta,
                 std::vector<uint8_t> &file, bool (*keepGoing)(double)) {
    file.clear();
    VectorSink sink(file);
    return EncodeImage(image, format, jpegQuality, meta, sink, keepGoing);
}

// Returns false only when an encoder gave up with the error "stopped"; every other failure goes to
// Fail.
bool EncodeImage(const Image &image, FileFormat format, int jpegQuality, const Metadata &meta, ByteSink &sink,
                 bool (*keepGoing)(double)) {
    std::string error;
    bool ok = true;
    switch (format) {
        case FileFormat::Png:
            ok = EncodePng(image, meta, sink, error, keepGoing);
            break;
        case FileFormat::Jpeg:
            ok = EncodeJpeg(image, jpegQuality, meta, sink, error, keepGoing);
            break;
        // A BMP is built whole in memory and put out in one piece, so keepGoing is not consulted
        // for it.
        case FileFormat::Bmp: {
            const std::vector<uint8_t> bytes = EncodeBmp(image);
            ok = sink.Put(bytes.data(), bytes.size());
            if (!ok) error = "cannot write";
            break;
        }
    }
    // Compares the exact word, so the encoders must use the same text for a stop, or it would be
    // reported as an output error.
    if (!ok && error != "stopped")
        Fail(Exit::Output, std::string("cannot encode the ") + FormatName(format) + " image: " + error);
    return ok;
}

}  // namespace tool
