/* Region membership of a boolean mask, for the library's region callback:
   asking the mask here keeps a Python call (and the GIL) out of every pixel
   test. Built into the package beside the library. */
#include <stdint.h>

typedef struct TMaskContext {
    const uint8_t *Bits; /* one byte a pixel, 0 outside */
    int64_t RowStride;   /* bytes from one row of the mask to the next */
    int32_t Width;
    int32_t Height;
} TMaskContext;

int32_t TintoraMaskContains(void *Context, int32_t X, int32_t Y) {
    const TMaskContext *mask = (const TMaskContext *)Context;
    if (X < 0 || Y < 0 || X >= mask->Width || Y >= mask->Height) return 0;
    return mask->Bits[(int64_t)Y * mask->RowStride + X] != 0;
}
