#include "process/ProcessUnit.h"

namespace tintora {

Status ExtractAreaColor(TAreaColorParams &) { return Status::BadArgument; }
Status ExtractAreasColor(TAreasColorParams &) { return Status::BadArgument; }
Status DoReferencePixel(TReferencePixelParams &) { return Status::BadArgument; }

}  // namespace tintora
