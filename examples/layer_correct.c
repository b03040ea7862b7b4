/*
 * Layer correction: correct only the pixels of one colour, inside a region.
 *
 *   layer_correct IN.bmp OUT.bmp X Y
 *
 * A small sample rectangle around (X, Y) (y counted from the top) tells
 * Tintora which colour to look for; it widens the sample's colours by the
 * tolerance into a colour range, marks every pixel of that colour as the
 * layer, and applies the automatic correction to the layer only. The search
 * is confined to a circle around (X, Y) given as a region, so pixels of the
 * same colour outside the circle stay as they are; the program checks that.
 *
 * Off Windows a region is a TRegion: a membership callback and its context.
 * On Windows it is a GDI region handle, made here with CreateEllipticRgn.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "bmp.h"
#include "tintora.h"

typedef struct Circle {
    int32_t X, Y, Radius;
} Circle;

#if !defined(_WIN32)
static int in_circle(const Circle *c, int32_t x, int32_t y) {
    int64_t dx = x - c->X, dy = y - c->Y;
    return dx * dx + dy * dy <= (int64_t)c->Radius * c->Radius;
}

static int32_t circle_contains(void *context, int32_t x, int32_t y) {
    return in_circle((const Circle *)context, x, y);
}
#endif

int main(int argc, char **argv) {
    BmpImage image, result;
    TSampleArea sample;
    TClipArea area;
    TCorrectionParams params;
    Circle circle;
    int32_t status, x, y;
    long changed = 0, strayed = 0;
#if !defined(_WIN32)
    TRegion region;
#endif

    if (argc != 5) {
        fprintf(stderr, "usage: %s IN.bmp OUT.bmp X Y\n", argv[0]);
        return 2;
    }
    if (bmp_read(argv[1], &image) != 0) return 1;
    if (bmp_copy(&result, &image) != 0) {
        bmp_free(&image);
        return 1;
    }
    circle.X = atoi(argv[3]);
    circle.Y = atoi(argv[4]);
    circle.Radius = image.Height / 6 + 1;

    /* The colour to correct: a 5 x 5 sample, its colours widened by 10 %. */
    memset(&sample, 0, sizeof sample);
    sample.Left = circle.X - 2;
    sample.Top = circle.Y - 2;
    sample.Right = circle.X + 3;
    sample.Bottom = circle.Y + 3;
    sample.Region = NULL; /* the whole rectangle */
    sample.Image = bmp_image_info(&image);
    sample.Tolerance = 10;

    /* Where to search: the circle's bounding box, narrowed by the region. */
    area.Left = circle.X - circle.Radius;
    area.Top = circle.Y - circle.Radius;
    area.Right = circle.X + circle.Radius + 1;
    area.Bottom = circle.Y + circle.Radius + 1;
#if defined(_WIN32)
    area.Region = CreateEllipticRgn(area.Left, area.Top, area.Right, area.Bottom);
#else
    region.Contains = circle_contains;
    region.Context = &circle;
    area.Region = &region;
#endif

    memset(&params, 0, sizeof params);
    params.Size = sizeof params;
    params.Image = bmp_image_info(&image); /* read only */
    params.DestBits = result.Pixels;       /* same geometry */
    params.AutoDetect = 1;
    params.WhiteMode = 1;
    params.BlackMode = 1;
    memset(params.WhiteTarget.Bytes, 255, 4);
    params.WhiteTargetMode = 1;
    params.BlackTargetMode = 1;
    params.MidTargetMode = 1;
    params.Samples = &sample;
    params.SampleCount = 1;
    params.Area = &area;
    params.Gamma = 1.0;

    status = TTRDoImageOperation(ioLayerCorrection, &params, NULL);
    if (status != TTR_OK) {
        fprintf(stderr, "layer correction failed: status %d\n", (int)status);
    } else {
        for (y = 0; y < image.Height; ++y) {
            for (x = 0; x < image.Width; ++x) {
                if (memcmp(bmp_pixel(&image, x, y), bmp_pixel(&result, x, y), 3) == 0) continue;
                ++changed;
#if defined(_WIN32)
                if (!PtInRegion(area.Region, x, y)) ++strayed;
#else
                if (!in_circle(&circle, x, y)) ++strayed;
#endif
            }
        }
    }
#if defined(_WIN32)
    DeleteObject(area.Region);
#endif
    if (status != TTR_OK) {
        bmp_free(&image);
        bmp_free(&result);
        return 1;
    }
    printf("%ld pixels of the sample's colour corrected inside the circle, %ld outside\n", changed - strayed,
           strayed);
    status = bmp_write(argv[2], &result);
    bmp_free(&image);
    bmp_free(&result);
    if (status != 0) return 1;
    if (changed == 0 || strayed != 0) {
        fprintf(stderr, "expected corrected pixels inside the circle only\n");
        return 1;
    }
    return 0;
}
