#include "apply/TableApplication.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "apply/CpuPath.h"
#include "apply/GainProducts.h"
#include "common/Bands.h"
#include "common/Extended.h"
#include "common/ImageGeometry.h"
#include "common/Progress.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

bool GammaStepOn(double gamma) {
    return gamma != 1.0 && std::isfinite(gamma);
}

void BuildGainLookup(double gamma, TGainLookup &lookup, TGainTable &gains) {
    BuildGammaGains(gains, static_cast<float>(gamma));
    for (int m = 0; m < 256; ++m) {
        // v × G[m] is formed in extended precision. An extreme gamma can make
        // a gain negative, infinite or NaN; such products are clamped to
        // 0..255 before they become a level.
        // Only v <= m occurs: m is the pixel's brightest byte.
        const Extended gain = gains[m];
        for (int v = 0; v <= m; ++v) {
            const Extended product = static_cast<Extended>(v) * gain;
            uint8_t level;
            if (!(product > 0.0L))
                level = 0;
            else if (product > 255.0L)
                level = 255;
            else
                // rintl rounds as nearbyintl does in the default mode (halves
                // to even) but without saving the environment on every call,
                // which made this 64 Ki-entry table cost more than a picture.
                // The whole number it gives passes through double (exactly)
                // on its way to a byte: an x87 store of an integer needs a
                // change of the control word each time.
                level =
                    static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>(extended::Rint(product))));
            lookup[m][v] = level;
        }
    }
}

bool Inside(const uint8_t *maskRow, int32_t x) {
    return LayerBit(maskRow, x);
}

// ---- Specialised kernels ---------------------------------------------------
//
// The request is split once per call into one of eight row kernels (3 or 4
// bytes, with or without mask, with or without the gamma step), so that no
// pixel asks which case it is in.

// Pictures of this many bytes or more, written to a buffer of their own,
// are stored past the caches: they would not stay there, and a store that
// bypasses them need not read the line it fills.
constexpr int64_t kStreamBytes = int64_t{16} << 20;

// Runs this short go to the portable loops: they cost less than a head, a
// vector call and a tail.
constexpr int32_t kShortestVectorRun = 16;

// Maps count whole pixels without the gamma step. Source and destination may
// be the same buffer: every group of pixels is read before it is written.
template <int Bpp>
void MapRun(const uint8_t *s, uint8_t *d, int32_t count, const TKernelContext &ctx) {
    const uint8_t *t0 = ctx.Tables[0];
    const uint8_t *t1 = ctx.Tables[1];
    const uint8_t *t2 = ctx.Tables[2];
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (Bpp == 4) {
            // One 32-bit load and store per pixel, four lookups in between.
            const uint8_t *t3 = ctx.Tables[3];
            for (; x + 2 <= count; x += 2, s += 8, d += 8) {
                uint32_t a, b;
                std::memcpy(&a, s, 4);
                std::memcpy(&b, s + 4, 4);
                const uint32_t ra = uint32_t{t0[a & 0xFF]} | uint32_t{t1[(a >> 8) & 0xFF]} << 8 |
                                    uint32_t{t2[(a >> 16) & 0xFF]} << 16 | uint32_t{t3[a >> 24]} << 24;
                const uint32_t rb = uint32_t{t0[b & 0xFF]} | uint32_t{t1[(b >> 8) & 0xFF]} << 8 |
                                    uint32_t{t2[(b >> 16) & 0xFF]} << 16 | uint32_t{t3[b >> 24]} << 24;
                std::memcpy(d, &ra, 4);
                std::memcpy(d + 4, &rb, 4);
            }
        } else {
            // Four pixels are three 32-bit words: B G R B | G R B G | R B G R.
            for (; x + 4 <= count; x += 4, s += 12, d += 12) {
                uint32_t a, b, c;
                std::memcpy(&a, s, 4);
                std::memcpy(&b, s + 4, 4);
                std::memcpy(&c, s + 8, 4);
                const uint32_t ra = uint32_t{t0[a & 0xFF]} | uint32_t{t1[(a >> 8) & 0xFF]} << 8 |
                                    uint32_t{t2[(a >> 16) & 0xFF]} << 16 | uint32_t{t0[a >> 24]} << 24;
                const uint32_t rb = uint32_t{t1[b & 0xFF]} | uint32_t{t2[(b >> 8) & 0xFF]} << 8 |
                                    uint32_t{t0[(b >> 16) & 0xFF]} << 16 | uint32_t{t1[b >> 24]} << 24;
                const uint32_t rc = uint32_t{t2[c & 0xFF]} | uint32_t{t0[(c >> 8) & 0xFF]} << 8 |
                                    uint32_t{t1[(c >> 16) & 0xFF]} << 16 | uint32_t{t2[c >> 24]} << 24;
                std::memcpy(d, &ra, 4);
                std::memcpy(d + 4, &rb, 4);
                std::memcpy(d + 8, &rc, 4);
            }
        }
    }
    for (; x < count; ++x, s += Bpp, d += Bpp) {
        const uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
        if constexpr (Bpp == 4) {
            const uint8_t b3 = s[3];
            d[3] = ctx.Tables[3][b3];
        }
        d[0] = t0[b0];
        d[1] = t1[b1];
        d[2] = t2[b2];
    }
}

// Maps count whole pixels with the gamma step: the tables first, then every
// byte through the gain row of the pixel's brightest byte. Written out per
// byte count; each pixel is read whole before it is written.
template <int Bpp>
void MapRunGamma(const uint8_t *s, uint8_t *d, int32_t count, const TKernelContext &ctx) {
    const TGainLookup &gain = *ctx.Gain;
    const uint8_t *t0 = ctx.Tables[0];
    const uint8_t *t1 = ctx.Tables[1];
    const uint8_t *t2 = ctx.Tables[2];
    const uint8_t *t3 = ctx.Tables[3];
    for (int32_t x = 0; x < count; ++x, s += Bpp, d += Bpp) {
        const uint8_t p0 = t0[s[0]];
        const uint8_t p1 = t1[s[1]];
        const uint8_t p2 = t2[s[2]];
        uint8_t m = std::max(std::max(p0, p1), p2);
        if constexpr (Bpp == 4) {
            const uint8_t p3 = t3[s[3]];
            m = std::max(m, p3);
            d[3] = gain[m][p3];
        }
        const uint8_t *row = gain[m];
        d[0] = row[p0];
        d[1] = row[p1];
        d[2] = row[p2];
    }
}

template <int Bpp, bool Gamma>
void MapPortable(const uint8_t *s, uint8_t *d, int32_t count, const TKernelContext &ctx) {
    if constexpr (Gamma)
        MapRunGamma<Bpp>(s, d, count, ctx);
    else
        MapRun<Bpp>(s, d, count, ctx);
}

// The vector kernel, the portable loops for what it leaves.
template <int Bpp, bool Gamma>
void MapVector(TVectorRun vector, const uint8_t *s, uint8_t *d, int32_t count, bool stream,
               std::ptrdiff_t ahead, const TKernelContext &ctx) {
    const int32_t done = vector(s, d, count, ctx.Vector, stream, ahead);
    if (done < count)
        MapPortable<Bpp, Gamma>(s + static_cast<std::ptrdiff_t>(done) * Bpp,
                                d + static_cast<std::ptrdiff_t>(done) * Bpp, count - done, ctx);
}

// The pixels before d reaches a 64-byte boundary: any 24-bit run reaches
// one within 64 pixels, a 32-bit one only from an address divisible by 4.
template <int Bpp>
int32_t PixelsToLine(const uint8_t *d) {
    const auto gap = static_cast<int32_t>((64 - reinterpret_cast<std::uintptr_t>(d) % 64) % 64);
    if constexpr (Bpp == 3)
        return gap * 43 % 64;  // 43 * 3 = 1 modulo 64
    else
        return gap % 4 == 0 ? gap / 4 : 0;
}

// Bytes of 32-bit pixels without the gamma step, byte i of the run being
// byte (phase + i) mod 4 of its pixel: each byte needs only its own table.
void MapBytes4(const uint8_t *s, uint8_t *d, int32_t bytes, int32_t phase, const TKernelContext &ctx) {
    for (int32_t i = 0; i < bytes; ++i) d[i] = ctx.Tables[(phase + i) & 3][s[i]];
}

// A run of 32-bit pixels whose destination lies at an address that is no
// multiple of 4 (a stride that is none: in three rows of four) never reaches
// a 64-byte boundary at a pixel. Without the gamma step no byte depends on
// the others of its pixel, so the vector kernel maps it from the boundary
// on as if its pixels started there, with the tables turned by the bytes
// skipped; the bytes before the boundary and after the last whole word go
// one at a time.
void MapTurned4(TVectorRun vector, const uint8_t *s, uint8_t *d, int32_t count, std::ptrdiff_t ahead,
                const TKernelContext &ctx) {
    const auto gap = static_cast<int32_t>((64 - reinterpret_cast<std::uintptr_t>(d) % 64) % 64);
    const int32_t bytes = count * 4;
    MapBytes4(s, d, gap, 0, ctx);
    const int32_t turn = gap & 3;
    const int32_t words = (bytes - gap) / 4;
    const int32_t done = vector(s + gap, d + gap, words, ctx.Turned[turn - 1], ctx.StreamStores, ahead);
    const int32_t at = gap + done * 4;
    MapBytes4(s + at, d + at, bytes - at, at & 3, ctx);
}

// The vector kernel (when the path has one) maps the run from the
// destination's first 64-byte boundary on, so that no vector store is split
// across two lines; the portable loops map the head before it (on large
// 24-bit pictures a head in byte-masked vector blocks measured slower by
// half) and short runs.
template <int Bpp, bool Gamma>
void Map(const uint8_t *s, uint8_t *d, int32_t count, std::ptrdiff_t ahead, const TKernelContext &ctx) {
    const TVectorRun vector = Bpp == 3 ? ctx.Vector3 : ctx.Vector4;
    if (vector == nullptr || count < kShortestVectorRun) {
        MapPortable<Bpp, Gamma>(s, d, count, ctx);
        return;
    }
    if constexpr (Bpp == 4 && !Gamma) {
        if (reinterpret_cast<std::uintptr_t>(d) % 4 != 0) {
            MapTurned4(vector, s, d, count, ahead, ctx);
            return;
        }
    }
    const int32_t head = std::min(count, PixelsToLine<Bpp>(d));
    if (head > 0) {
        MapPortable<Bpp, Gamma>(s, d, head, ctx);
        s += static_cast<std::ptrdiff_t>(head) * Bpp;
        d += static_cast<std::ptrdiff_t>(head) * Bpp;
        count -= head;
    }
    MapVector<Bpp, Gamma>(vector, s, d, count, ctx.StreamStores, ahead, ctx);
}

template <int Bpp, bool Gamma>
void RowAll(const uint8_t *s, uint8_t *d, int32_t width, const uint8_t *, std::ptrdiff_t ahead,
            const TKernelContext &ctx) {
    Map<Bpp, Gamma>(s, d, width, ahead, ctx);
}

// A run of pixels outside the mask, copied unchanged.
void CopyRun(const uint8_t *s, uint8_t *d, std::size_t bytes, const TKernelContext &ctx) {
    constexpr std::size_t kLongRun = 1024;
    if (ctx.StreamStores && bytes >= kLongRun)
        ctx.StreamCopy(s, d, static_cast<int64_t>(bytes));
    else
        std::memmove(d, s, bytes);
}

// Mask bytes that are all clear or all set are taken in runs: a clear run is
// copied (or left alone when working in place), a set run is mapped whole.
// Only mixed bytes look at single bits.
template <int Bpp, bool Gamma>
void RowMasked(const uint8_t *s, uint8_t *d, int32_t width, const uint8_t *maskRow, std::ptrdiff_t ahead,
               const TKernelContext &ctx) {
    const int32_t maskBytes = (width + 7) / 8;
    int32_t i = 0;
    while (i < maskBytes) {
        const uint8_t b = maskRow[i];
        const int32_t x0 = i * 8;
        if (b == 0x00 || b == 0xFF) {
            int32_t j = i + 1;
            while (j < maskBytes && maskRow[j] == b) ++j;
            const int32_t x1 = j * 8 < width ? j * 8 : width;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x0) * Bpp;
            if (b == 0xFF)
                Map<Bpp, Gamma>(s + at, d + at, x1 - x0, ahead, ctx);
            else if (s != d)
                CopyRun(s + at, d + at, static_cast<std::size_t>(x1 - x0) * Bpp, ctx);
            i = j;
            continue;
        }
        const int32_t x1 = x0 + 8 < width ? x0 + 8 : width;
        for (int32_t x = x0; x < x1; ++x) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * Bpp;
            if ((b & LayerBitMask(x)) != 0)
                Map<Bpp, Gamma>(s + at, d + at, 1, ahead, ctx);
            else if (s != d)
                std::memmove(d + at, s + at, Bpp);
        }
        ++i;
    }
}

TRowKernel PickKernel(int32_t bytesPerPixel, bool masked, bool gamma) {
    if (bytesPerPixel == 3) {
        if (masked) return gamma ? RowMasked<3, true> : RowMasked<3, false>;
        return gamma ? RowAll<3, true> : RowAll<3, false>;
    }
    if (masked) return gamma ? RowMasked<4, true> : RowMasked<4, false>;
    return gamma ? RowAll<4, true> : RowAll<4, false>;
}

bool ValidRequest(const TApplyRequest &request) {
    return request.SourceBits != nullptr && request.DestBits != nullptr &&
           ValidGeometry(request.Width, request.Height, request.BytesPerPixel);
}

}  // namespace

Status ApplyCorrectionReference(const TApplyRequest &request, const TProgress &progress) {
    if (!ValidRequest(request)) return Status::BadArgument;
    const bool gammaOn = GammaStepOn(request.Gamma);
    TGainLookup lookup;
    TGainTable gains;
    if (gammaOn) BuildGainLookup(request.Gamma, lookup, gains);
    const int32_t bpp = request.BytesPerPixel;
    const auto count = static_cast<uint8_t>(bpp);
    const auto *source = static_cast<const uint8_t *>(request.SourceBits);
    auto *dest = static_cast<uint8_t *>(request.DestBits);
    for (int32_t y = 0; y < request.Height; ++y) {
        const std::ptrdiff_t r = RowOffset(request.Height, request.RowStride, request.Orientation, y);
        const uint8_t *maskRow =
            request.LayerBits != nullptr
                ? request.LayerBits + static_cast<std::ptrdiff_t>(y) * request.LayerRowBytes
                : nullptr;
        for (int32_t x = 0; x < request.Width; ++x) {
            const std::ptrdiff_t at = r + static_cast<std::ptrdiff_t>(x) * bpp;
            TPixelBytes p = FilledPixel(0);
            std::memcpy(p.Bytes, source + at, static_cast<std::size_t>(bpp));
            if (maskRow == nullptr || Inside(maskRow, x)) {
                for (int32_t k = 0; k < bpp; ++k) p.Bytes[k] = request.Tables.Table[k][p.Bytes[k]];
                if (gammaOn) {
                    const uint8_t m = MaxOfBytes(p, count);
                    for (int32_t k = 0; k < bpp; ++k) p.Bytes[k] = lookup[m][p.Bytes[k]];
                }
            }
            std::memcpy(dest + at, p.Bytes, static_cast<std::size_t>(bpp));
        }
        if (!ReportRows(progress, y + 1, request.Height)) return Status::Cancelled;
    }
    return Status::Ok;
}

Status TApplyPlan::Prepare(const TApplyRequest &request, GainForm best) {
    if (!ValidRequest(request)) return Status::BadArgument;
    Request = request;
    std::memcpy(Context.Tables, request.Tables.Table, sizeof Context.Tables);
    const bool gammaOn = GammaStepOn(request.Gamma);
    Context.Gain = nullptr;
    TGainTable gains{};
    if (gammaOn) {
        BuildGainLookup(request.Gamma, Lookup, gains);
        Context.Gain = &Lookup;
    }
    Kernel = PickKernel(request.BytesPerPixel, request.LayerBits != nullptr, gammaOn);
    Path = ActiveCpuPath();
    Context.Vector3 = Context.Vector4 = nullptr;
    Context.StreamStores = false;
    Context.StreamCopy = nullptr;
    Form = GainForm::None;
    // A path may have no table kernels: the portable ones serve then.
    const TVectorKernels *kernels = VectorKernelsFor(Path);
    if (kernels == nullptr || kernels->Map3 == nullptr) return Status::Ok;
    Context.StreamStores = request.SourceBits != request.DestBits &&
                           int64_t{request.Width} * request.BytesPerPixel * request.Height >= kStreamBytes;
    Context.StreamCopy = kernels->StreamCopy;
    for (int k = 0; k < 4; ++k) SplitTable(Context.Tables[k], Context.Vector.Channel[k]);
    if (!gammaOn) {
        if (request.BytesPerPixel == 4)
            for (int turn = 1; turn < 4; ++turn)
                for (int k = 0; k < 4; ++k)
                    Context.Turned[turn - 1].Channel[k] = Context.Vector.Channel[(k + turn) & 3];
        Context.Vector3 = kernels->Map3;
        Context.Vector4 = kernels->Map4;
    } else {
        Form = FitGainProducts(Lookup, gains, Context.Vector, best);
        const TVectorRun runs[][2] = {{nullptr, nullptr},
                                      {kernels->MapGamma3, kernels->MapGamma4},
                                      {kernels->MapShortGamma3, kernels->MapShortGamma4},
                                      {kernels->MapSplitGamma3, kernels->MapSplitGamma4}};
        Context.Vector3 = runs[static_cast<int>(Form)][0];
        Context.Vector4 = runs[static_cast<int>(Form)][1];
    }
    return Status::Ok;
}

bool TApplyPlan::Vectorised() const {
    return Context.Vector3 != nullptr;
}

void TApplyPlan::MapRows(int32_t firstRow, int32_t rowCount) const {
    const auto *source = static_cast<const uint8_t *>(Request.SourceBits);
    auto *dest = static_cast<uint8_t *>(Request.DestBits);
    for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
        const std::ptrdiff_t r = RowOffset(Request.Height, Request.RowStride, Request.Orientation, y);
        const uint8_t *maskRow =
            Request.LayerBits != nullptr
                ? Request.LayerBits + static_cast<std::ptrdiff_t>(y) * Request.LayerRowBytes
                : nullptr;
        Kernel(source + r, dest + r, Request.Width, maskRow,
               NextRowDistance(Request.Height, Request.RowStride, Request.Orientation, y), Context);
    }
}

Status ApplyCorrection(const TApplyRequest &request, const TProgress &progress, int32_t threads) {
    // Holds the 64 KiB gain table: built once per call and only when the
    // step runs.
    TApplyPlan plan;
    const Status status = plan.Prepare(request);
    if (status != Status::Ok) return status;
    // Rows that share bytes (all at Bits, or closer than a row) are done in
    // order, as one thread does them.
    const bool apart =
        RowsApart(request.Width, request.BytesPerPixel, request.RowStride, request.Orientation);
    return RunBands(request.Height, int64_t{request.Width} * request.BytesPerPixel, apart ? threads : 1,
                    progress, [&plan](int32_t first, int32_t count) { plan.MapRows(first, count); });
}

}  // namespace tintora
