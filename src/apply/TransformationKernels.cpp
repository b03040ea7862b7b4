#include "apply/TransformationKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "apply/CpuPath.h"
#include "apply/VectorTables.h"
#include "common/Bands.h"
#include "common/Extended.h"
#include "common/ImageGeometry.h"
#include "common/Progress.h"
#include "tables/MathProcs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintora {

static_assert(tkColorize == 0 && tkFill == 1 && tkFillOutside == 2 && tkGrayMax == 3,
              "the vector kernels number the kinds as the interface does");

namespace {

inline bool Inside(const uint8_t *maskRow, int32_t x) {
    return LayerBit(maskRow, x);
}

// The largest byte of Value, 1 when all are 0, as every kind 0 pixel divides by it.
uint8_t ValueMax(const TTransformRequest &request) {
    const uint8_t m = MaxOfBytes(request.Value, static_cast<uint8_t>(request.BytesPerPixel));
    return m == 0 ? 1 : m;
}

// The tint of a kind 0 pixel whose brightest byte is m: Q = m / VMax formed
// in extended precision and rounded to a double, then Value[k] x Q formed in
// extended precision and truncated. Both stay in 0..255 since Value[k] <= VMax.
uint8_t Tint(uint8_t value, uint8_t m, uint8_t vmax) {
    const double q = static_cast<double>(static_cast<Extended>(m) / static_cast<Extended>(vmax));
    const Extended product = static_cast<Extended>(value) * static_cast<Extended>(q);
    return static_cast<uint8_t>(product);
}

bool RequestUsable(const TTransformRequest *request) {
    return request != nullptr && request->SourceBits != nullptr && request->DestBits != nullptr &&
           request->LayerBits != nullptr &&
           ValidGeometry(request->Width, request->Height, request->BytesPerPixel);
}

// ---- Specialised kernels ---------------------------------------------------
//
// One row kernel per byte count and kind, so that no pixel asks which case
// it is in. A kind 0 tint depends only on the pixel's brightest byte, so the
// 256 possible tints are worked out once per call with the same arithmetic.

struct TKernelContext {
    uint8_t Tints[256][4];
    uint8_t Value[4];
    // The chosen path's kernel for the leading blocks of a row, or nullptr.
    TVectorMaskedRun Vector;
    const TVectorTables *Tables;
};

// The vector kernel's share of a row: the pixels before the returned count.
// Always a whole number of mask bytes.
inline int32_t VectorPart(const TKernelContext &c, const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                          int32_t width, std::ptrdiff_t ahead) {
    return c.Vector != nullptr ? c.Vector(src, dst, mask, width, *c.Tables, ahead) : 0;
}

template <int Bpp>
inline void Copy(const uint8_t *src, uint8_t *dst, int32_t pixels) {
    if (src != dst) std::memmove(dst, src, static_cast<size_t>(pixels) * Bpp);
}

// The new value of one layer pixel for kinds 0, 1 and 3; read whole before
// it is written, since the destination may be the source.
template <int Bpp, int Kind>
inline void ChangePixel(const TKernelContext &c, const uint8_t *p, uint8_t *q) {
    uint8_t out[4];
    std::memcpy(out, p, Bpp);
    if constexpr (Kind == tkColorize) {
        const uint8_t *t = c.Tints[MaxOfBytes(out, Bpp)];
        for (int k = 0; k < Bpp; ++k) out[k] = t[k];
    } else if constexpr (Kind == tkFill) {
        for (int k = 0; k < Bpp; ++k) out[k] = c.Value[k];
    } else {
        const uint8_t m = MaxOfBytes(out, Bpp);
        for (int k = 0; k < Bpp; ++k) out[k] = m;
    }
    std::memcpy(q, out, Bpp);
}

// Eight pixels of which the mask byte b marks some, all inside the row. With
// SSE2, 32-bit fills and grays are formed for all eight and kept where the
// bit is set, without a branch on the bit (on noise and photographs alike
// the bits are unpredictable).
template <int Bpp, int Kind>
inline void ChangeEight(const TKernelContext &c, const uint8_t *src, uint8_t *dst, unsigned b) {
#if defined(__SSE2__)
    if constexpr (Bpp == 4 && Kind != tkColorize) {
        // Four pixels per register; the mask bits become whole-pixel masks.
        const __m128i low = _mm_set1_epi32(0xFF);
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * h));
            __m128i changed;
            if constexpr (Kind == tkFill) {
                int32_t value;
                std::memcpy(&value, c.Value, 4);
                changed = _mm_set1_epi32(value);
            } else {
                __m128i m = _mm_max_epu8(v, _mm_srli_epi32(v, 8));
                m = _mm_and_si128(_mm_max_epu8(m, _mm_srli_epi32(m, 16)), low);
                m = _mm_or_si128(m, _mm_slli_epi32(m, 8));
                changed = _mm_or_si128(m, _mm_slli_epi32(m, 16));
            }
            const __m128i bits = h == 0 ? _mm_set_epi32(0x10, 0x20, 0x40, 0x80) : _mm_set_epi32(1, 2, 4, 8);
            const __m128i inside =
                _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(b)), bits), bits);
            const __m128i out = _mm_or_si128(_mm_and_si128(inside, changed), _mm_andnot_si128(inside, v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * h), out);
        }
        return;
    }
#endif
    // The pixels are copied first, then only the layer pixels are visited.
    Copy<Bpp>(src, dst, 8);
    for (unsigned bits = b; bits != 0; bits &= bits - 1) {
        const int32_t x = 7 - std::countr_zero(bits);
        ChangePixel<Bpp, Kind>(c, src + x * Bpp, dst + x * Bpp);
    }
}

// Kinds that change layer pixels (0, 1, 3), one mask byte (eight pixels) at
// a time. A run of clear mask bytes is copied in one go, or left alone when
// the image is changed in place; masks from the colour search often hold
// long clear stretches.
template <int Bpp, int Kind>
void InsideRow(const TKernelContext &c, const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
               std::ptrdiff_t ahead) {
    const int32_t maskBytes = (width + 7) / 8;
    int32_t i = VectorPart(c, src, dst, mask, width, ahead) / 8;
    while (i < maskBytes) {
        const uint8_t b = mask[i];
        const int32_t x0 = i * 8;
        if (b == 0) {
            int32_t j = i + 1;
            uint64_t chunk;
            while (j + 8 <= maskBytes && (std::memcpy(&chunk, mask + j, 8), chunk == 0)) j += 8;
            while (j < maskBytes && mask[j] == 0) ++j;
            const int32_t x1 = std::min(j * 8, width);
            Copy<Bpp>(src + x0 * Bpp, dst + x0 * Bpp, x1 - x0);
            i = j;
            continue;
        }
        const int32_t n = std::min(x0 + 8, width) - x0;
        if (n == 8) {
            ChangeEight<Bpp, Kind>(c, src + x0 * Bpp, dst + x0 * Bpp, b);
            ++i;
            continue;
        }
        // The row's last byte: its pixels are copied first, then only its
        // layer pixels are visited, leaving out any bits past the row's end.
        Copy<Bpp>(src + x0 * Bpp, dst + x0 * Bpp, n);
        for (unsigned bits = b & (0xFFu << (8 - n)); bits != 0; bits &= bits - 1) {
            const int32_t x = x0 + 7 - std::countr_zero(bits);
            ChangePixel<Bpp, Kind>(c, src + x * Bpp, dst + x * Bpp);
        }
        ++i;
    }
}

// Kind 2 fills what lies outside the layer.
template <int Bpp>
void OutsideRow(const TKernelContext &c, const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
                std::ptrdiff_t ahead) {
    for (int32_t x = VectorPart(c, src, dst, mask, width, ahead); x < width; ++x) {
        uint8_t out[4];
        if (Inside(mask, x))
            std::memcpy(out, src + x * Bpp, Bpp);
        else
            std::memcpy(out, c.Value, Bpp);
        std::memcpy(dst + x * Bpp, out, Bpp);
    }
}

template <int Bpp>
void CopyRow(const TKernelContext &, const uint8_t *src, uint8_t *dst, const uint8_t *, int32_t width,
             std::ptrdiff_t) {
    Copy<Bpp>(src, dst, width);
}

// The last argument: the distance to the next row in picture order, whose
// lines the vector kernels ask for while they work on this one.
using TRowKernel = void (*)(const TKernelContext &, const uint8_t *, uint8_t *, const uint8_t *, int32_t,
                            std::ptrdiff_t);

template <int Bpp>
TRowKernel PickKernel(int32_t kind) {
    switch (kind) {
        case tkColorize:
            return InsideRow<Bpp, tkColorize>;
        case tkFill:
            return InsideRow<Bpp, tkFill>;
        case tkFillOutside:
            return OutsideRow<Bpp>;
        case tkGrayMax:
            return InsideRow<Bpp, tkGrayMax>;
        default:
            return CopyRow<Bpp>;  // an unknown kind changes nothing
    }
}

}  // namespace

Status ApplyTransformation(const TTransformRequest *request, const TProgress &progress, int32_t threads) {
    if (!RequestUsable(request)) return Status::BadArgument;
    const TTransformRequest &r = *request;
    TKernelContext c{};
    std::memcpy(c.Value, r.Value.Bytes, 4);
    if (r.Kind == tkColorize) {
        const uint8_t vmax = ValueMax(r);
        // Only the pixel's bytes: a fourth byte of Value that a 24-bit image
        // does not have may exceed VMax.
        for (int m = 0; m < 256; ++m)
            for (int k = 0; k < r.BytesPerPixel; ++k)
                c.Tints[m][k] = Tint(r.Value.Bytes[k], static_cast<uint8_t>(m), vmax);
    }
    const TRowKernel kernel = r.BytesPerPixel == 3 ? PickKernel<3>(r.Kind) : PickKernel<4>(r.Kind);
    // The vector kernels read the tints as sub-tables.
    TVectorTables tables;
    const TVectorKernels *vector = VectorKernelsFor(ActiveCpuPath());
    if (vector != nullptr && r.Kind >= tkColorize && r.Kind <= tkGrayMax) {
        if (r.Kind == tkColorize)
            for (int k = 0; k < r.BytesPerPixel; ++k) {
                uint8_t tint[256];
                for (int m = 0; m < 256; ++m) tint[m] = c.Tints[m][k];
                SplitTable(tint, tables.Channel[k]);
            }
        std::memcpy(tables.Value, c.Value, 4);
        c.Vector = vector->Transform[r.BytesPerPixel - 3][r.Kind];
        c.Tables = &tables;
    }
    const auto *source = static_cast<const uint8_t *>(r.SourceBits);
    auto *dest = static_cast<uint8_t *>(r.DestBits);
    const auto rows = [&](int32_t first, int32_t count) {
        for (int32_t y = first; y < first + count; ++y) {
            const std::ptrdiff_t offset = RowOffset(r.Height, r.RowStride, r.Orientation, y);
            kernel(c, source + offset, dest + offset,
                   r.LayerBits + static_cast<std::ptrdiff_t>(y) * r.LayerRowBytes, r.Width,
                   NextRowDistance(r.Height, r.RowStride, r.Orientation, y));
        }
    };
    // Rows that share bytes (all at Bits, or closer than a row) are done in
    // order, as one thread does them.
    const bool apart = RowsApart(r.Width, r.BytesPerPixel, r.RowStride, r.Orientation);
    return RunBands(r.Height, int64_t{r.Width} * r.BytesPerPixel, apart ? threads : 1, progress, rows);
}

Status ApplyTransformationReference(const TTransformRequest *request, const TProgress &progress) {
    if (!RequestUsable(request)) return Status::BadArgument;
    const TTransformRequest &r = *request;
    const int bpp = r.BytesPerPixel;
    const uint8_t vmax = ValueMax(r);
    for (int32_t y = 0; y < r.Height; ++y) {
        const std::ptrdiff_t offset = RowOffset(r.Height, r.RowStride, r.Orientation, y);
        const uint8_t *src = static_cast<const uint8_t *>(r.SourceBits) + offset;
        uint8_t *dst = static_cast<uint8_t *>(r.DestBits) + offset;
        const uint8_t *mask = r.LayerBits + static_cast<std::ptrdiff_t>(y) * r.LayerRowBytes;
        for (int32_t x = 0; x < r.Width; ++x) {
            uint8_t p[4] = {0, 0, 0, 0};
            std::memcpy(p, src + static_cast<std::ptrdiff_t>(x) * bpp, static_cast<size_t>(bpp));
            const bool inside = Inside(mask, x);
            const uint8_t m = MaxOfBytes(p, bpp);
            for (int k = 0; k < bpp; ++k) {
                if (r.Kind == tkColorize && inside)
                    p[k] = Tint(r.Value.Bytes[k], m, vmax);
                else if ((r.Kind == tkFill && inside) || (r.Kind == tkFillOutside && !inside))
                    p[k] = r.Value.Bytes[k];
                else if (r.Kind == tkGrayMax && inside)
                    p[k] = m;
            }
            std::memcpy(dst + static_cast<std::ptrdiff_t>(x) * bpp, p, static_cast<size_t>(bpp));
        }
        if (!ReportRows(progress, y + 1, r.Height)) return Status::Cancelled;
    }
    return Status::Ok;
}

}  // namespace tintora
