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

/* Copies a picture between the caller's channel order and the library's
   (bytes 0 and 2 exchanged when Reverse is non-zero), pixel by pixel in
   compiled code: two numpy channel copies of a large picture cost many
   times the correction itself. Rows are RowStride bytes apart (either
   sign), pixels PixelBytes apart; Channels (3 or 4) bytes are written to
   each destination pixel. */
/* One row with the pixel sizes known to the compiler, which then keeps
   several pixels in flight. */
static inline void CopyRow(const uint8_t *s, int sourceBytes, uint8_t *d, int destBytes, int32_t width,
                           int channels, int first, int last) {
    for (int32_t x = 0; x < width; ++x, s += sourceBytes, d += destBytes) {
        const uint8_t a = s[first], b = s[1], c = s[last];
        d[0] = a;
        d[1] = b;
        d[2] = c;
        if (channels == 4) d[3] = s[3];
    }
}

void TintoraCopyChannels(const uint8_t *Source, int64_t SourceRowStride, int32_t SourcePixelBytes,
                         uint8_t *Dest, int64_t DestRowStride, int32_t DestPixelBytes, int32_t Width,
                         int32_t Height, int32_t Channels, int32_t Reverse) {
    const int first = Reverse ? 2 : 0, last = Reverse ? 0 : 2;
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t *s = Source + (int64_t)y * SourceRowStride;
        uint8_t *d = Dest + (int64_t)y * DestRowStride;
        if (SourcePixelBytes == 3 && DestPixelBytes == 3 && Reverse)
            CopyRow(s, 3, d, 3, Width, 3, 2, 0);
        else if (SourcePixelBytes == 4 && DestPixelBytes == 4 && Channels == 4 && Reverse)
            CopyRow(s, 4, d, 4, Width, 4, 2, 0);
        else if (SourcePixelBytes == 4 && DestPixelBytes == 3 && Reverse)
            CopyRow(s, 4, d, 3, Width, 3, 2, 0);
        else if (SourcePixelBytes == 3 && DestPixelBytes == 4 && Channels == 3 && Reverse)
            CopyRow(s, 3, d, 4, Width, 3, 2, 0);
        else
            CopyRow(s, SourcePixelBytes, d, DestPixelBytes, Width, Channels, first, last);
    }
}
