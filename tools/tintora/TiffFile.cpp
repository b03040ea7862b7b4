/*
 * Reads and writes TIFF pictures in memory, with libtiff calling back into a MemoryFile instead of
 * a disk file. Decoding opens the bytes, collects the tags into a Layout, picks the row reader or
 * the RGBA reader from it, checks the size limit, allocates, copies the metadata and then reads
 * the pixels; the caller's image is replaced only at the end. Encoding sets the tags first, writes
 * the rows in RGB order, then flushes and closes. Both directions share a Messages object, filled
 * by the handlers while libtiff runs, so it and the MemoryFile must outlive the TIFF handle.
 */
#include "TiffFile.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace tool {

namespace {

// Shared by both EXIF helpers' format: ExifOrientation looks for this tag, and OrientationExif
// writes it low byte first as 0x12, 0x01.
constexpr uint16_t kOrientationTag = 0x0112;

// The file's bytes as libtiff reads and writes them: a read-only view of the
// input, or a growing vector for the output.
struct MemoryFile {
    // Set for decoding only; the bytes stay the caller's and must last as long as the handle.
    const uint8_t *Data = nullptr;
    // Set for encoding only; its being null is what makes WriteProc refuse.
    std::vector<uint8_t> *Out = nullptr;
    // The end of the readable bytes: the input's length when decoding, the furthest byte written
    // so far when encoding.
    uint64_t Size = 0;
    // The position shared by reads, writes and seeks. It may lie beyond Size after a seek.
    uint64_t At = 0;
};

// A read that reaches the end is shortened: with Size 100 and At 90, a request for 20 bytes copies
// 10. The early return also keeps Size - At from wrapping when At is past the end.
tmsize_t ReadProc(thandle_t handle, void *into, tmsize_t bytes) {
    auto *f = static_cast<MemoryFile *>(handle);
    if (bytes < 0 || f->At >= f->Size) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(bytes), f->Size - f->At);
    // The vector's address is fetched on each call because a write in between may have moved its
    // storage.
    const uint8_t *from = f->Out != nullptr ? f->Out->data() : f->Data;
    std::memcpy(into, from + f->At, static_cast<size_t>(n));
    f->At += n;
    return static_cast<tmsize_t>(n);
}

// Writes may land on earlier bytes as well as at the end, since libtiff goes back to fill in
// offsets. Only a write past the end grows the vector.
tmsize_t WriteProc(thandle_t handle, void *from, tmsize_t bytes) {
    auto *f = static_cast<MemoryFile *>(handle);
    if (f->Out == nullptr || bytes < 0) return -1;
    const uint64_t end = f->At + static_cast<uint64_t>(bytes);
    try {
        // After a seek past the end, growing fills the gap with zeros: 10 bytes written at 100
        // into an 80-byte vector make it 110 long, with bytes 80 to 99 zero.
        if (end > f->Out->size()) f->Out->resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc &) {
        // The exception must not pass through libtiff's C code, so it becomes a failed write.
        return -1;
    }
    std::memcpy(f->Out->data() + f->At, from, static_cast<size_t>(bytes));
    f->At = end;
    f->Size = std::max(f->Size, end);
    return bytes;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(handle);
    // A whence that is neither SEEK_CUR nor SEEK_END counts from 0. The sum is tested for overflow
    // before it is formed, and a refused seek leaves At where it was.
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = f->At;
    if (whence == SEEK_END) base = f->Size;
    // An offset past the end of an input is allowed: reads there give nothing.
    if (offset > std::numeric_limits<uint64_t>::max() - base) return static_cast<toff_t>(-1);
    f->At = base + offset;
    return f->At;
}

// Nothing to release: the bytes belong to whoever called DecodeTiff or EncodeTiff.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile *>(handle)->Size;
}

// libtiff's messages for one file: the first error, and the warnings.
struct Messages {
    std::string Error;
    std::vector<std::string> Warnings;
};

// Text beyond 511 characters is cut off by the buffer. The module name goes in front only when
// there is one.
std::string Format(const char *module, const char *fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text);
}

int OnError(TIFF *, void *data, const char *module, const char *fmt, va_list args) {
    auto *m = static_cast<Messages *>(data);
    try {
        // Later errors are often consequences of the first, so the first is the one kept for the
        // user.
        if (m->Error.empty()) m->Error = Format(module, fmt, args);
    } catch (const std::bad_alloc &) {
        m->Error = "out of memory";
    }
    return 1;  // handled: libtiff's global handler stays quiet
}

int OnWarning(TIFF *, void *data, const char *module, const char *fmt, va_list args) {
    auto *m = static_cast<Messages *>(data);
    try {
        m->Warnings.push_back(Format(module, fmt, args));
    } catch (const std::bad_alloc &) {
        // Warnings are only told; losing one is harmless.
    }
    return 1;
}

// Lets each early return close the handle. When encoding, closing can still write and report,
// which is why the handle is declared after the objects its callbacks use.
struct Closer {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, Closer>;

// Keeps the addresses of file and messages inside the handle, so neither may move or go away
// before it is closed. Returns null on failure, with a reason in messages if libtiff gave one.
TiffPtr Open(MemoryFile &file, const char *mode, Messages &messages) {
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &messages);
    // No single allocation for a strip or a tag may exceed what the tool's
    // largest picture needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxImageBytes));
    TIFF *tif = TIFFClientOpenExt("tintora", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  nullptr, nullptr, opts);
    // The handle has taken over the settings by now, so the options can go whether or not opening
    // succeeded.
    TIFFOpenOptionsFree(opts);
    return TiffPtr(tif);
}

// The caller must have checked that at + 1 lies inside b. The bytes 01 12 give 0x0112 when big,
// 0x1201 otherwise.
uint16_t Get16(const std::vector<uint8_t> &b, size_t at, bool big) {
    return big ? static_cast<uint16_t>(b[at] << 8 | b[at + 1])
               : static_cast<uint16_t>(b[at + 1] << 8 | b[at]);
}

uint32_t Get32(const std::vector<uint8_t> &b, size_t at, bool big) {
    return big ? (uint32_t{Get16(b, at, big)} << 16) | Get16(b, at + 2, big)
               : (uint32_t{Get16(b, at + 2, big)} << 16) | Get16(b, at, big);
}

// The orientation entry of an EXIF structure's first directory; 0 when it
// has none (or the structure is not sound).
uint16_t ExifOrientation(const std::vector<uint8_t> &exif) {
    // The fixed header takes 8 bytes: two for the byte order, two for the number 42, four for the
    // offset of the first directory.
    if (exif.size() < 8) return 0;
    const bool big = exif[0] == 'M';
    if (exif[0] != exif[1] || (exif[0] != 'M' && exif[0] != 'I') || Get16(exif, 2, big) != 42) return 0;
    // Held in 64 bits so that adding to an offset near the 32-bit maximum cannot wrap past the
    // size checks below.
    const uint64_t dir = Get32(exif, 4, big);
    if (dir + 2 > exif.size()) return 0;
    const uint16_t entries = Get16(exif, static_cast<size_t>(dir), big);
    for (uint64_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each and follow a 2-byte count: with the directory at 8, the first
        // starts at 10 and the second at 22. The count comes from the file, so the bounds are
        // checked per entry.
        const uint64_t at = dir + 2 + 12 * i;
        if (at + 12 > exif.size()) return 0;
        const auto a = static_cast<size_t>(at);
        // Type 3 is a 16-bit number, small enough to be stored in the entry itself, 8 bytes in.
        if (Get16(exif, a, big) == kOrientationTag && Get16(exif, a + 2, big) == 3) {
            const uint16_t value = Get16(exif, a + 8, big);
            return value >= 1 && value <= 8 ? value : 0;
        }
    }
    return 0;
}

// A little-endian EXIF structure holding only an orientation.
std::vector<uint8_t> OrientationExif(uint16_t orientation) {
    // The layout is 26 bytes: the header, a count of 1 at offset 8, one entry at 10 and a zero
    // offset meaning no further directory. The value sits at 18, where ExifOrientation finds it
    // (10 + 8).
    return {
        'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(orientation),
        0,   0,   0,  0, 0, 0, 0};
}

void TakeMetadata(TIFF *tif, Metadata &meta) {
    uint32_t bytes = 0;
    void *data = nullptr;
    // The pointer libtiff returns belongs to the handle, so the profile is copied out before the
    // handle closes.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &bytes, &data) == 1 && data != nullptr && bytes > 0) {
        const auto *p = static_cast<const uint8_t *>(data);
        meta.Icc.assign(p, p + bytes);
    }
    bytes = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &bytes, &data) == 1 && data != nullptr && bytes > 0) {
        const auto *p = static_cast<const uint8_t *>(data);
        meta.Xmp.assign(p, p + bytes);
    }
    uint16_t orientation = 0;
    // Orientation 1 means the picture is stored upright, so it needs no EXIF structure; values
    // above 8 are not defined and are dropped.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 2 && orientation <= 8)
        meta.Exif = OrientationExif(orientation);
}

// The picture's layout, and whether its rows can be read as they are stored.
struct Layout {
    uint32_t Width = 0, Height = 0;
    uint16_t Bits = 0, Samples = 0, Photometric = 0, Planar = PLANARCONFIG_CONTIG, Format = SAMPLEFORMAT_UINT;
    uint16_t Extra = 0;
    // White-is-zero gray, palettes and other photometric values fail this test and go to the RGBA
    // reader, as do signed and floating-point samples.
    bool Direct() const {
        const bool colours = (Photometric == PHOTOMETRIC_RGB && Samples >= 3) ||
                             (Photometric == PHOTOMETRIC_MINISBLACK && Samples >= 1);
        return colours && (Bits == 8 || Bits == 16) && Planar == PLANARCONFIG_CONTIG &&
               Format == SAMPLEFORMAT_UINT;
    }
    int ColourSamples() const { return Photometric == PHOTOMETRIC_RGB ? 3 : 1; }
    // Needs both a declared extra sample and room for it after the colours. RGB with four samples
    // but no declared extra is read as three channels, its fourth sample ignored.
    bool Alpha() const { return Extra > 0 && Samples > ColourSamples(); }
};

// Rows as stored: the high byte of 16-bit samples, gray spread to BGR, the
// first extra sample as the fourth byte. A row that cannot be read is damage;
// with accept the rows after it are tried too.
bool ReadRows(TIFF *tif, const Layout &l, Image &out, WideImage *wide, Messages &messages, bool accept,
              bool (*progress)(double)) {
    const tmsize_t scanline = TIFFScanlineSize(tif);
    // The bytes the loop below will touch per row, for example 100 * 3 * 2 = 600 for 100 RGB
    // pixels at 16 bits. A shorter scanline is refused because indexing the row would run past its
    // end.
    const uint64_t need = static_cast<uint64_t>(l.Width) * l.Samples * (l.Bits / 8);
    if (scanline <= 0 || static_cast<uint64_t>(scanline) < need) {
        if (messages.Error.empty()) messages.Error = "unusable row size";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    const int colours = l.ColourSamples();
    const int step = l.Samples;
    bool sound = true;
    for (uint32_t y = 0; y < l.Height; ++y) {
        // The failed row is skipped, leaving its pixels in out and wide as they were allocated.
        // The picture still counts as damaged even if later rows succeed.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            sound = false;
            if (!accept) return false;
            continue;
        }
        uint8_t *to = out.Row(static_cast<int32_t>(y));
        uint16_t *wideTo = wide != nullptr ? wide->Row(static_cast<int32_t>(y)) : nullptr;
        for (uint32_t x = 0; x < l.Width; ++x) {
            // Zeros stand in for samples the file lacks. Only the first four are read, while step
            // still moves past any others.
            uint16_t s[4] = {0, 0, 0, 0};
            const size_t first = static_cast<size_t>(x) * step;
            // 16-bit samples come in the machine's order; 8-bit ones are
            // widened so that their high byte is the sample.
            for (int k = 0; k < std::min(step, 4); ++k) {
                // An 8-bit 0xAB becomes 0xAB00, whose high byte is 0xAB again; a 16-bit 0x1234
                // gives 0x12 in out and stays 0x1234 in wide.
                if (l.Bits == 16)
                    std::memcpy(&s[k], &row[(first + k) * 2], 2);
                else
                    s[k] = static_cast<uint16_t>(row[first + k] << 8);
            }
            // The first extra sample follows the colours, so it is s[3] for RGB and s[1] for gray.
            // It is stored only when out has four channels.
            const uint16_t bgr[4] = {colours == 3 ? s[2] : s[0], colours == 3 ? s[1] : s[0], s[0],
                                     s[colours]};
            for (int k = 0; k < out.Channels; ++k) to[k] = static_cast<uint8_t>(bgr[k] >> 8);
            to += out.Channels;
            if (wideTo != nullptr) {
                for (int k = 0; k < out.Channels; ++k) wideTo[k] = bgr[k];
                wideTo += out.Channels;
            }
        }
        // Reports after each 64th row; its result is not used, so it cannot stop the reading.
        if (progress != nullptr && y % 64 == 63) progress(static_cast<double>(y + 1) / l.Height);
    }
    return sound;
}

// Any other layout through libtiff's RGBA reader (8 bits, unassociated
// alpha), in the stored orientation.
bool ReadRgba(TIFF *tif, const Layout &l, Image &out, bool accept) {
    // Asking for the orientation the file already has keeps libtiff from flipping the rows.
    // TakeMetadata passes the orientation on separately, so turning here as well would apply it
    // twice.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    std::vector<uint32_t> raster(static_cast<size_t>(l.Width) * l.Height);
    // The last argument tells libtiff to stop at the first error; with accept it goes on and
    // whatever it decoded is kept.
    const bool sound =
        TIFFReadRGBAImageOriented(tif, l.Width, l.Height, raster.data(), orientation, accept ? 0 : 1) == 1;
    if (!sound && !accept) return false;
    for (uint32_t y = 0; y < l.Height; ++y) {
        uint8_t *to = out.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < l.Width; ++x) {
            const uint32_t p = raster[static_cast<size_t>(y) * l.Width + x];
            to[0] = static_cast<uint8_t>(TIFFGetB(p));
            to[1] = static_cast<uint8_t>(TIFFGetG(p));
            to[2] = static_cast<uint8_t>(TIFFGetR(p));
            if (out.Channels == 4) to[3] = static_cast<uint8_t>(TIFFGetA(p));
            to += out.Channels;
        }
    }
    return sound;
}

}  // namespace

std::string DecodeTiff(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                       DecodeReport &report, WideImage *wide) {
    MemoryFile file;
    file.Data = data;
    file.Size = size;
    Messages messages;
    // "m": the input is not memory-mapped (it already is memory).
    TiffPtr tif = Open(file, "rm", messages);
    if (!tif) return "TIFF: " + (messages.Error.empty() ? std::string("not a TIFF file") : messages.Error);
    Layout l;
    uint16_t *extraTypes = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.Width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.Height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.Bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.Samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.Planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.Format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &l.Extra, &extraTypes);
    // Unlike the tags above, this one has no default, and without it the samples cannot be
    // interpreted.
    if (TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.Photometric) != 1)
        return "TIFF: the picture has no photometric interpretation";
    // Tiled files are excluded because TIFFReadScanline reads strips only.
    const bool direct = l.Direct() && TIFFIsTiled(tif.get()) == 0;
    char why[128] = "";
    if (direct || TIFFRGBAImageOK(tif.get(), why) == 1) {
        // Readable.
    } else {
        return std::string("TIFF: ") + (why[0] != '\0' ? why : "unsupported layout");
    }
    // Comes before the allocations, as the dimensions are merely what the file claims.
    if (const std::string refusal = PixelLimitRefusal(l.Width, l.Height, report); !refusal.empty())
        return "TIFF: " + refusal;
    const int channels = direct ? (l.Alpha() ? 4 : 3) : (l.Extra > 0 ? 4 : 3);
    Image image;
    WideImage samples;
    // The RGBA reader delivers 8 bits, so wide samples exist only on the direct path and only when
    // the caller asked for them.
    const bool keep16 = direct && l.Bits == 16 && wide != nullptr;
    bool allocated = false;
    try {
        const auto w = static_cast<int32_t>(l.Width), h = static_cast<int32_t>(l.Height);
        // The range tests come first so that Allocate does not see a width or height that turned
        // negative in the cast.
        allocated = l.Width <= INT32_MAX && l.Height <= INT32_MAX && image.Allocate(w, h, channels) &&
                    (!keep16 || samples.Allocate(w, h, channels));
        if (allocated) TakeMetadata(tif.get(), meta);
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated)
        return "TIFF: image of " + std::to_string(l.Width) + "x" + std::to_string(l.Height) +
               " pixels is too large or unusable";
    const bool sound = direct ? ReadRows(tif.get(), l, image, keep16 ? &samples : nullptr, messages,
                                         report.AcceptDamaged, report.Progress)
                              : ReadRgba(tif.get(), l, image, report.AcceptDamaged);
    // Damage that is not accepted returns an empty string with out untouched, so the caller must
    // look at report.Damage as well as the result.
    if (!sound) {
        report.Damage =
            messages.Error.empty() ? std::string("the picture data cannot be read") : messages.Error;
        if (!report.AcceptDamaged) return {};
    }
    for (std::string &w : messages.Warnings) report.Warnings.push_back(std::move(w));
    reducedFrom16 = l.Bits == 16 && !keep16;
    out = std::move(image);
    if (keep16) *wide = std::move(samples);
    return {};
}

bool EncodeTiff(const Image &image, const Metadata &meta, std::vector<uint8_t> &file, std::string &error,
                bool (*keepGoing)(double), const WideImage *wide) {
    // On failure the vector may hold part of a file; only a true result makes it usable.
    file.clear();
    MemoryFile out;
    out.Out = &file;
    Messages messages;
    TiffPtr tif = Open(out, "w", messages);
    if (!tif) {
        error = messages.Error.empty() ? "cannot start the file" : messages.Error;
        return false;
    }
    TIFF *t = tif.get();
    const auto channels = static_cast<uint16_t>(image.Channels);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.Width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.Height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, wide != nullptr ? 16 : 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Must follow the compression tag: libtiff knows the predictor only once the Deflate codec is
    // chosen.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Must follow the samples-per-pixel tag, against which libtiff checks the number of extra
    // samples.
    if (channels == 4) {
        uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // The default strip size is worked out from the row size, so width, samples and bits have to
    // be set before it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!meta.Icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(meta.Icc.size()), meta.Icc.data());
    if (!meta.Xmp.empty())
        TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(meta.Xmp.size()), meta.Xmp.data());
    if (const uint16_t orientation = ExifOrientation(meta.Exif); orientation != 0)
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    const size_t samples = static_cast<size_t>(image.Width) * channels;
    std::vector<uint8_t> row(samples);
    std::vector<uint16_t> wideRow(wide != nullptr ? samples : 0);
    // Swaps BGR to RGB within each pixel. With 3 channels, i = 5 reads from[5 - 2 + 0] = from[3],
    // the blue of the second pixel. Channels must be 3 or 4.
    static constexpr int kOrder[4] = {2, 1, 0, 3};
    for (int32_t y = 0; y < image.Height; ++y) {
        if (wide != nullptr) {
            const uint16_t *from = wide->Row(y);
            for (size_t i = 0; i < samples; ++i) wideRow[i] = from[i - i % channels + kOrder[i % channels]];
        } else {
            const uint8_t *from = image.Row(y);
            for (size_t i = 0; i < samples; ++i) row[i] = from[i - i % channels + kOrder[i % channels]];
        }
        void *data = wide != nullptr ? static_cast<void *>(wideRow.data()) : static_cast<void *>(row.data());
        // The rows go through a buffer of their own, also because libtiff may alter the data it is
        // handed while applying the predictor.
        if (TIFFWriteScanline(t, data, static_cast<uint32_t>(y), 0) < 0) {
            error = messages.Error.empty() ? "cannot write a row" : messages.Error;
            return false;
        }
        if (keepGoing != nullptr && !keepGoing(static_cast<double>(y + 1) / image.Height)) {
            error = "stopped";
            return false;
        }
    }
    if (TIFFFlush(t) != 1) {
        error = messages.Error.empty() ? "cannot finish the file" : messages.Error;
        return false;
    }
    // Closing explicitly lets the check below see errors reported during the close, which has no
    // return value of its own.
    tif.reset();
    if (!messages.Error.empty()) {
        error = messages.Error;
        return false;
    }
    return true;
}

}  // namespace tool
