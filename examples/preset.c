/*
 * Save a correction as a preset file and apply it to another picture.
 *
 *   preset FIRST.bmp SECOND.bmp OUT.bmp PRESET.hvp
 *
 * FIRST is corrected automatically; the processing Tintora keeps from that
 * (the four lookup tables and the gamma) is saved to PRESET. The preset is
 * then loaded and applied to SECOND, which Tintora receives the way a
 * clipboard or a resource holds a picture: a packed bitmap, that is a
 * BITMAPINFOHEADER directly followed by the bottom-up 24-bit rows. The
 * result is written to OUT and compared with repeating the correction on
 * SECOND directly, which must give the same pixels.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "bmp.h"
#include "tintora.h"

enum { INFO_HEADER_BYTES = 40 };

static void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static size_t packed_bytes(const BmpImage *image) {
    return INFO_HEADER_BYTES + (size_t)image->RowStride * (size_t)image->Height;
}

/* BITMAPINFOHEADER (24 bits, uncompressed) and the rows, bottom-up. */
static void pack_bitmap(uint8_t *packed, const BmpImage *image) {
    int32_t y;
    memset(packed, 0, INFO_HEADER_BYTES);
    put_u32(packed, INFO_HEADER_BYTES);
    put_u32(packed + 4, (uint32_t)image->Width);
    put_u32(packed + 8, (uint32_t)image->Height);
    packed[12] = 1;  /* planes */
    packed[14] = 24; /* bits per pixel */
    put_u32(packed + 20, (uint32_t)image->RowStride * (uint32_t)image->Height);
    for (y = 0; y < image->Height; ++y)
        memcpy(packed + INFO_HEADER_BYTES + (size_t)(image->Height - 1 - y) * image->RowStride,
               bmp_pixel(image, 0, y), (size_t)image->RowStride);
}

static void unpack_bitmap(BmpImage *image, const uint8_t *packed) {
    int32_t y;
    for (y = 0; y < image->Height; ++y)
        memcpy(bmp_pixel(image, 0, y),
               packed + INFO_HEADER_BYTES + (size_t)(image->Height - 1 - y) * image->RowStride,
               (size_t)image->RowStride);
}

/* The analysis of auto_correct.c: black and white points to 0 and 255. */
static int32_t correct(BmpImage *image) {
    TCorrectionParams params;
    memset(&params, 0, sizeof params);
    params.Size = sizeof params;
    params.Image = bmp_image_info(image);
    params.DestBits = image->Pixels;
    params.AutoDetect = 1;
    params.WhiteMode = 1;
    params.BlackMode = 1;
    memset(params.WhiteTarget.Bytes, 255, 4);
    params.WhiteTargetMode = 1;
    params.BlackTargetMode = 1;
    params.MidTargetMode = 1;
    params.Gamma = 1.0;
    return TTRDoImageOperation(ioColorCorrection, &params, NULL);
}

/* Hands the packed bitmap to TTRApplyPresetCorrection: off Windows its
   address, on Windows a global memory handle. */
static int32_t apply_preset(uint8_t *packed, size_t bytes) {
#if defined(_WIN32)
    int32_t status;
    void *locked;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!handle) return TTR_NO_MEMORY;
    locked = GlobalLock(handle);
    memcpy(locked, packed, bytes);
    GlobalUnlock(handle);
    status = TTRApplyPresetCorrection(handle);
    locked = GlobalLock(handle);
    memcpy(packed, locked, bytes);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return status;
#else
    (void)bytes;
    return TTRApplyPresetCorrection(packed);
#endif
}

int main(int argc, char **argv) {
    BmpImage first, second, repeated;
    TRepeatParams repeat;
    uint8_t *packed = NULL;
    int32_t status;
    int result = 1;

    if (argc != 5) {
        fprintf(stderr, "usage: %s FIRST.bmp SECOND.bmp OUT.bmp PRESET.hvp\n", argv[0]);
        return 2;
    }
    if (bmp_read(argv[1], &first) != 0) return 1;
    if (bmp_read(argv[2], &second) != 0) {
        bmp_free(&first);
        return 1;
    }
    repeated.Pixels = NULL;

    if ((status = correct(&first)) != TTR_OK) {
        fprintf(stderr, "colour correction failed: status %d\n", (int)status);
        goto done;
    }
    if ((status = TTRSaveLastProcessing(argv[4], ioColorCorrection)) != TTR_OK) {
        fprintf(stderr, "saving %s failed: status %d\n", argv[4], (int)status);
        goto done;
    }
    if ((status = TTRSetPresetFile(argv[4])) != TTR_OK) {
        fprintf(stderr, "loading the preset %s failed: status %d\n", argv[4], (int)status);
        goto done;
    }

    /* Repeating the stored correction directly, for comparison. */
    if (bmp_copy(&repeated, &second) != 0) goto done;
    memset(&repeat, 0, sizeof repeat);
    repeat.Size = sizeof repeat;
    repeat.Image = bmp_image_info(&repeated);
    repeat.DestBits = repeated.Pixels;
    repeat.Area = NULL;
    if ((status = TTRDoRepeatedImageOperation(ioColorCorrection, &repeat, NULL)) != TTR_OK) {
        fprintf(stderr, "repeating the correction failed: status %d\n", (int)status);
        goto done;
    }

    packed = malloc(packed_bytes(&second));
    if (!packed) goto done;
    pack_bitmap(packed, &second);
    if ((status = apply_preset(packed, packed_bytes(&second))) != TTR_OK) {
        fprintf(stderr, "applying the preset failed: status %d\n", (int)status);
        goto done;
    }
    unpack_bitmap(&second, packed);
    if (bmp_write(argv[3], &second) != 0) goto done;

    if (!bmp_same_pixels(&second, &repeated)) {
        fprintf(stderr, "the preset and the repeated correction differ\n");
        goto done;
    }
    printf("preset %s from %s applied to %s -> %s\n", argv[4], argv[1], argv[2], argv[3]);
    result = 0;
done:
    free(packed);
    bmp_free(&first);
    bmp_free(&second);
    bmp_free(&repeated);
    return result;
}
