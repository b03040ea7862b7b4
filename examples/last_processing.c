/*
 * Keep a processing in the host's memory and give it back later.
 *
 *   last_processing FIRST.bmp SECOND.bmp
 *
 * After FIRST is corrected, TTRGetLastProcessing copies what Tintora keeps
 * for the colour correction into a block the host owns: a 4-byte operation
 * kind, then the four lookup tables, the measured and target points and the
 * gamma. The host may store that block anywhere (a document, an undo list).
 * A later correction of SECOND replaces the library's own copy; handing the
 * block back with TTRSetLastProcessing restores it, and repeating it on
 * SECOND gives the same pixels as repeating it before it was replaced.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmp.h"
#include "tintora.h"

/* Layout of a colour-correction block after its 4-byte kind. */
enum { TABLES_OFFSET = 4, POINTS_OFFSET = 4 + 1024, GAMMA_OFFSET = 4 + 1024 + 26 };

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

/* Repeats the stored colour correction on a copy of the picture. */
static int32_t repeat_on_copy(BmpImage *copy, const BmpImage *image) {
    TRepeatParams params;
    if (bmp_copy(copy, image) != 0) return TTR_NO_MEMORY;
    memset(&params, 0, sizeof params);
    params.Size = sizeof params;
    params.Image = bmp_image_info(copy);
    params.DestBits = copy->Pixels;
    return TTRDoRepeatedImageOperation(ioColorCorrection, &params, NULL);
}

static void print_pixel(const char *name, TPixelBytes p) {
    printf("  %-14s red %3u green %3u blue %3u\n", name, p.Bytes[2], p.Bytes[1], p.Bytes[0]);
}

int main(int argc, char **argv) {
    BmpImage first, second, before, after, scratch;
    TCorrectionPoints points;
    uint8_t *block = NULL;
    uint32_t kind = 0;
    double gamma;
    int32_t size, status;
    int result = 1;

    if (argc != 3) {
        fprintf(stderr, "usage: %s FIRST.bmp SECOND.bmp\n", argv[0]);
        return 2;
    }
    if (bmp_read(argv[1], &first) != 0) return 1;
    if (bmp_read(argv[2], &second) != 0) {
        bmp_free(&first);
        return 1;
    }
    before.Pixels = after.Pixels = scratch.Pixels = NULL;

    if ((status = correct(&first)) != TTR_OK) {
        fprintf(stderr, "colour correction failed: status %d\n", (int)status);
        goto done;
    }

    /* A null buffer asks for the size; then the block is fetched. */
    size = TTRGetLastProcessing(ioColorCorrection, NULL, 0);
    if (size <= 4 || !(block = malloc((size_t)size))) goto done;
    if (TTRGetLastProcessing(ioColorCorrection, block, size) != size) {
        fprintf(stderr, "fetching the processing failed\n");
        goto done;
    }
    memcpy(&points, block + POINTS_OFFSET, sizeof points);
    memcpy(&gamma, block + GAMMA_OFFSET, sizeof gamma);
    printf("block of %d bytes, kind %u, gamma %g, points:\n", (int)size,
           (unsigned)(block[0] | block[1] << 8 | block[2] << 16 | (uint32_t)block[3] << 24), gamma);
    print_pixel("black measured", points.BlackMeasured);
    print_pixel("black target", points.BlackTarget);
    print_pixel("white measured", points.WhiteMeasured);
    print_pixel("white target", points.WhiteTarget);
    printf("  green table maps 128 to %u\n", block[TABLES_OFFSET + 256 + 128]);

    if ((status = repeat_on_copy(&before, &second)) != TTR_OK) {
        fprintf(stderr, "repeating the correction failed: status %d\n", (int)status);
        goto done;
    }
    /* Other work replaces what the library keeps for colour corrections. */
    if (bmp_copy(&scratch, &second) != 0) goto done;
    if ((status = correct(&scratch)) != TTR_OK) {
        fprintf(stderr, "colour correction failed: status %d\n", (int)status);
        goto done;
    }

    if (TTRSetLastProcessing(&kind, block, size) != size || kind != ioColorCorrection) {
        fprintf(stderr, "restoring the processing failed (kind %u)\n", (unsigned)kind);
        goto done;
    }
    if ((status = repeat_on_copy(&after, &second)) != TTR_OK) {
        fprintf(stderr, "repeating the restored correction failed: status %d\n", (int)status);
        goto done;
    }
    if (!bmp_same_pixels(&before, &after)) {
        fprintf(stderr, "the restored processing corrects differently\n");
        goto done;
    }
    printf("restored the processing of %s and repeated it on %s\n", argv[1], argv[2]);
    result = 0;
done:
    free(block);
    bmp_free(&first);
    bmp_free(&second);
    bmp_free(&before);
    bmp_free(&after);
    bmp_free(&scratch);
    return result;
}
