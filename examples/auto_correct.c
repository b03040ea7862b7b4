/*
 * Automatic colour correction of a BMP file.
 *
 *   auto_correct IN.bmp OUT.bmp
 *
 * Tintora searches the whole picture for its black and white points (the
 * 5th darkest and 5th brightest pixels), maps them to pure black and pure
 * white and stretches every channel between them, which also removes a
 * colour cast. The pixels are corrected in place, in the buffer the file
 * was read into.
 */
#include <stdio.h>
#include <string.h>

#include "bmp.h"
#include "tintora.h"

/* Called after every row; returning 0 would cancel the correction. */
static int32_t TTR_CALL show_progress(double done) {
    fprintf(stderr, "\rcorrecting: %3d%%", (int)(done * 100.0 + 0.5));
    if (done >= 1.0) fputc('\n', stderr);
    return 1;
}

int main(int argc, char **argv) {
    BmpImage image;
    TCorrectionParams params;
    int32_t status;

    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.bmp OUT.bmp\n", argv[0]);
        return 2;
    }
    if (bmp_read(argv[1], &image) != 0) return 1;

    memset(&params, 0, sizeof params);
    params.Size = sizeof params;
    params.Image = bmp_image_info(&image);
    params.DestBits = image.Pixels; /* in place */
    params.AutoDetect = 1;          /* no reference areas: search the whole picture */
    params.WhiteMode = 1;
    params.BlackMode = 1;
    memset(params.WhiteTarget.Bytes, 255, 4);
    memset(params.BlackTarget.Bytes, 0, 4);
    params.WhiteTargetMode = 1; /* the targets as they are: neutral black and white */
    params.BlackTargetMode = 1;
    params.MidTargetMode = 1;
    params.Gamma = 1.0; /* no gamma step */

    status = TTRDoImageOperation(ioColorCorrection, &params, show_progress);
    if (status != TTR_OK) {
        fprintf(stderr, "colour correction failed: status %d\n", (int)status);
        bmp_free(&image);
        return 1;
    }
    if (bmp_write(argv[2], &image) != 0) {
        bmp_free(&image);
        return 1;
    }
    printf("corrected %s -> %s (%d x %d)\n", argv[1], argv[2], (int)image.Width, (int)image.Height);
    bmp_free(&image);
    return 0;
}
