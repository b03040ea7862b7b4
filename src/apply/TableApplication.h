// Maps every pixel inside a layer (or every pixel) through one table per byte
// position, followed by the optional gamma step; pixels outside are copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/CpuPath.h"
#include "apply/GainProducts.h"
#include "apply/VectorTables.h"
#include "common/Progress.h"
#include "common/RecordLayout.h"
#include "common/Status.h"
#include "tintora.h"

namespace tintora {

// The engine's own request record.
constexpr uint32_t kApplyRequestSize = 1072;  // its size on 32-bit targets
struct TApplyRequest {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    int32_t RowStride;
    int32_t Orientation;
    int32_t BytesPerPixel;
    const void *SourceBits;
    void *DestBits;
    const uint8_t *LayerBits;  // nullptr: every pixel is processed
    int32_t LayerRowBytes;
    TCorrectionTables Tables;
    double Gamma;  // exactly 1.0 (or not finite): no gamma step
};
static_assert(sizeof(TApplyRequest) == OnTarget(kApplyRequestSize, 1088));

// What the row kernels read. The tables are copied into it: the destination
// may be any byte buffer, and only a local copy lets the compiler keep table
// reads apart from pixel writes.
struct TKernelContext {
    uint8_t Tables[4][256];
    const TGainLookup *Gain;  // nullptr when the gamma step is off
    TVectorTables Vector;
    // 32-bit pixels without the gamma step: the channel tables turned by
    // 1 to 3 bytes, Turned[t - 1].Channel[k] being channel (k + t) mod 4's,
    // for runs mapped from a point t bytes into a pixel.
    TVectorTables Turned[3];
    // The vector kernels of the chosen path for 3 and 4 bytes per pixel;
    // nullptr where the portable loops map every pixel.
    TVectorRun Vector3;
    TVectorRun Vector4;
    // The vector kernels store past the caches (see kStreamBytes), and
    // long runs outside the mask are copied so.
    bool StreamStores;
    void (*StreamCopy)(const uint8_t *source, uint8_t *dest, int64_t bytes);
};

// ahead: the distance from the row to the next one in picture order (0 for
// the last), whose lines the kernels ask for while they map this one.
using TRowKernel = void (*)(const uint8_t *s, uint8_t *d, int32_t width, const uint8_t *maskRow,
                            std::ptrdiff_t ahead, const TKernelContext &ctx);

// A request made ready once: tables laid out for the kernels, the gain
// table built, one row kernel chosen for the whole picture. Rows can then be
// mapped in any order and in bands; distinct rows touch distinct bytes
// (except with Orientation 2, where every row is the one stored row).
class TApplyPlan {
public:
    // best: the cheapest gain-product form allowed; dearer ones are tried
    // after it (tests ask for each form in turn).
    Status Prepare(const TApplyRequest &request, GainForm best = GainForm::Split);
    void MapRows(int32_t firstRow, int32_t rowCount) const;
    CpuPath ChosenPath() const { return Path; }
    // Whether the vector kernels run (with the gamma step only where its
    // products were found exact).
    bool Vectorised() const;
    // The gain products the vector kernels form (None without the step).
    GainForm ChosenGainForm() const { return Form; }

private:
    TApplyRequest Request{};
    TKernelContext Context{};
    TGainLookup Lookup{};
    TRowKernel Kernel = nullptr;
    CpuPath Path = CpuPath::Baseline;
    GainForm Form = GainForm::None;
};

// Rows are mapped on up to threads threads (see common/Bands.h); the result
// is the same for every count.
Status ApplyCorrection(const TApplyRequest &request, const TProgress &progress, int32_t threads = 1);

// The straightforward per-pixel loop the specialised kernels are checked against.
Status ApplyCorrectionReference(const TApplyRequest &request, const TProgress &progress);

}  // namespace tintora
