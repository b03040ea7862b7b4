// Colour extraction: mean colours and reference pixels returned to the host.
// Nothing is allocated or stored, and no pixel changes; a refused image
// leaves Result as the host filled it.
#include "analysis/ImageStatistics.h"
#include "common/ImageGeometry.h"
#include "process/ProcessUnit.h"

namespace tintora {

Status ExtractAreaColor(TAreaColorParams &params) {
    const TImageInfo image = params.Image;
    if (!ReadableImage(image)) return Status::BadArgument;
    params.Result = AreaMeanColor(image, params.Rect);
    return Status::Ok;
}

Status ExtractAreasColor(TAreasColorParams &params) {
    const TImageInfo image = params.Image;
    if (!ReadableImage(image)) return Status::BadArgument;
    params.Result = AreasMeanColor(image, params.Areas, params.AreaCount);
    return Status::Ok;
}

Status DoReferencePixel(TReferencePixelParams &params) {
    const TImageInfo image = params.Image;
    if (!ReadableImage(image)) return Status::BadArgument;
    params.Result = ReferencePixel(image, params.Rect, params.Mode, params.White != 0);
    return Status::Ok;
}

}  // namespace tintora
