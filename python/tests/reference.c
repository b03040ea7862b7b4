/* Runs one library operation as a plain C host would, for the Python tests
   to compare against.

   The request comes on standard input: text lines naming the operation and
   its fields, then the line "pixels" followed by the picture's raw bytes
   (top-down rows, packed, blue-green-red(-fourth) order) and, when the
   request has "mask", Width x Height bytes of 0 or 1 for the area's region.
   The answer on standard output is "status N", then for an image operation
   the resulting bytes, for a measurement a line of four byte values.

   op correct|layer_correct|colorize|fill|fill_outside|jpeg_filter|mean|
      areas_mean|reference_pixel
   repeat KIND                    then repeat it on a second picture
   image W H BPP                  the picture
   analysis AUTO WM BM WTM BTM MTM
   targets W0 W1 W2 W3 B0 B1 B2 B3 M0 M1 M2 M3
   gamma G                        curve T P
   refarea KIND L T R B           sample L T R B TOL
   area L T R B                   mask (the area's region from the mask bytes)
   rect L T R B                   pick WHITE MODE
   value B0 B1 B2 B3              passes N
   points METHOD LOW HIGH         a correction measured on an engine by it
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tintora.h"

enum { kMaxItems = 64 };

static int32_t Width, Height;
static unsigned char *MaskBytes;

static int32_t InMask(void *Context, int32_t X, int32_t Y) {
    (void)Context;
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
    return MaskBytes[(size_t)Y * (size_t)Width + (size_t)X] != 0;
}

static void Fail(const char *what) {
    fprintf(stderr, "reference: %s\n", what);
    exit(2);
}

static TPixelBytes Pixel(const int v[4]) {
    TPixelBytes p;
    for (int k = 0; k < 4; ++k) p.Bytes[k] = (uint8_t)v[k];
    return p;
}

int main(void) {
    char op[32] = "", line[256];
    int bpp = 3, repeatKind = -1, useMask = 0, hasArea = 0, hasRect = 0;
    int analysis[6] = {1, 2, 2, 1, 1, 0};
    int targets[12] = {255, 255, 255, 255, 0, 0, 0, 0, 128, 128, 128, 128};
    int value[4] = {0, 0, 0, 0}, passes = 1, white = 1, mode = 1;
    double gamma = 1.0;
    TCurveSetting curve = {ctBezier, 0.5f};
    TPointMeasurement points = {pmPixel, 0.0f, 0.0f};
    TReferenceArea areas[kMaxItems];
    TSampleArea samples[kMaxItems];
    int areaCount = 0, sampleCount = 0;
    TClipArea area;
    TRect rect;
    TRegion region = {InMask, NULL};
    memset(&area, 0, sizeof area);
    memset(&rect, 0, sizeof rect);

    while (fgets(line, sizeof line, stdin)) {
        char word[32];
        if (sscanf(line, "%31s", word) != 1) continue;
        if (strcmp(word, "pixels") == 0) break;
        if (strcmp(word, "op") == 0) {
            if (sscanf(line, "op %31s", op) != 1) Fail("op");
        } else if (strcmp(word, "repeat") == 0) {
            if (sscanf(line, "repeat %d", &repeatKind) != 1) Fail("repeat");
        } else if (strcmp(word, "image") == 0) {
            if (sscanf(line, "image %d %d %d", &Width, &Height, &bpp) != 3) Fail("image");
        } else if (strcmp(word, "analysis") == 0) {
            if (sscanf(line, "analysis %d %d %d %d %d %d", &analysis[0], &analysis[1], &analysis[2],
                       &analysis[3], &analysis[4], &analysis[5]) != 6)
                Fail("analysis");
        } else if (strcmp(word, "targets") == 0) {
            int *t = targets;
            if (sscanf(line, "targets %d %d %d %d %d %d %d %d %d %d %d %d", &t[0], &t[1], &t[2], &t[3], &t[4],
                       &t[5], &t[6], &t[7], &t[8], &t[9], &t[10], &t[11]) != 12)
                Fail("targets");
        } else if (strcmp(word, "gamma") == 0) {
            if (sscanf(line, "gamma %lf", &gamma) != 1) Fail("gamma");
        } else if (strcmp(word, "curve") == 0) {
            unsigned type;
            if (sscanf(line, "curve %u %f", &type, &curve.Param) != 2) Fail("curve");
            curve.CurveType = type;
        } else if (strcmp(word, "points") == 0) {
            if (sscanf(line, "points %d %f %f", &points.Method, &points.ClipLow, &points.ClipHigh) != 3)
                Fail("points");
        } else if (strcmp(word, "refarea") == 0) {
            TReferenceArea *a = &areas[areaCount];
            if (areaCount == kMaxItems) Fail("too many reference areas");
            memset(a, 0, sizeof *a);
            if (sscanf(line, "refarea %d %d %d %d %d", &a->Kind, &a->Left, &a->Top, &a->Right, &a->Bottom) !=
                5)
                Fail("refarea");
            ++areaCount;
        } else if (strcmp(word, "sample") == 0) {
            TSampleArea *s = &samples[sampleCount];
            if (sampleCount == kMaxItems) Fail("too many samples");
            memset(s, 0, sizeof *s);
            if (sscanf(line, "sample %d %d %d %d %d", &s->Left, &s->Top, &s->Right, &s->Bottom,
                       &s->Tolerance) != 5)
                Fail("sample");
            ++sampleCount;
        } else if (strcmp(word, "area") == 0) {
            if (sscanf(line, "area %d %d %d %d", &area.Left, &area.Top, &area.Right, &area.Bottom) != 4)
                Fail("area");
            hasArea = 1;
        } else if (strcmp(word, "mask") == 0) {
            useMask = 1;
        } else if (strcmp(word, "rect") == 0) {
            if (sscanf(line, "rect %d %d %d %d", &rect.Left, &rect.Top, &rect.Right, &rect.Bottom) != 4)
                Fail("rect");
            hasRect = 1;
        } else if (strcmp(word, "pick") == 0) {
            if (sscanf(line, "pick %d %d", &white, &mode) != 2) Fail("pick");
        } else if (strcmp(word, "value") == 0) {
            if (sscanf(line, "value %d %d %d %d", &value[0], &value[1], &value[2], &value[3]) != 4)
                Fail("value");
        } else if (strcmp(word, "passes") == 0) {
            if (sscanf(line, "passes %d", &passes) != 1) Fail("passes");
        } else {
            Fail(line);
        }
    }

    const size_t bytes = (size_t)Width * (size_t)Height * (size_t)bpp;
    unsigned char *source = malloc(bytes), *dest = malloc(bytes);
    if (!source || !dest || fread(source, 1, bytes, stdin) != bytes) Fail("pixels");
    memcpy(dest, source, bytes);
    if (useMask) {
        MaskBytes = malloc((size_t)Width * (size_t)Height);
        if (!MaskBytes ||
            fread(MaskBytes, 1, (size_t)Width * (size_t)Height, stdin) != (size_t)Width * Height)
            Fail("mask");
        area.Region = &region;
    }

    TImageInfo image = {Width, Height, Width * bpp, 1, bpp, source};
    for (int k = 0; k < sampleCount; ++k) samples[k].Image = image;
    const TClipArea *areaPointer = hasArea ? &area : NULL;
    const TRect *rectPointer = hasRect ? &rect : NULL;
    int32_t status;
    int measured = 0;
    TPixelBytes result = {{0, 0, 0, 0}};
    TTRSetCurve(&curve);

    if (strcmp(op, "correct") == 0 || strcmp(op, "layer_correct") == 0) {
        TCorrectionParams p;
        memset(&p, 0, sizeof p);
        p.Size = 96;
        p.Image = image;
        p.DestBits = dest;
        p.AutoDetect = analysis[0];
        p.Areas = areaCount ? areas : NULL;
        p.AreaCount = areaCount;
        p.WhiteMode = analysis[1];
        p.BlackMode = analysis[2];
        p.WhiteTarget = Pixel(targets);
        p.BlackTarget = Pixel(targets + 4);
        p.WhiteTargetMode = analysis[3];
        p.BlackTargetMode = analysis[4];
        p.MidTarget = Pixel(targets + 8);
        p.MidTargetMode = analysis[5];
        p.Samples = sampleCount ? samples : NULL;
        p.SampleCount = sampleCount;
        p.Area = areaPointer;
        p.Gamma = gamma;
        const uint32_t kind = strcmp(op, "layer_correct") == 0 ? ioLayerCorrection : ioColorCorrection;
        if (points.Method == pmPixel) {
            status = TTRDoImageOperation(kind, &p, NULL);
        } else {
            /* Measured on an engine; what it stored is handed to the
               built-in engine for the repetition below. */
            TTREngine *engine = TTRCreateEngine();
            if (!engine) Fail("engine");
            TTREngineSetCurve(engine, &curve);
            status = TTREngineSetPointMeasurement(engine, &points);
            if (status == 0) status = TTREngineDoImageOperation(engine, kind, &p, NULL, NULL);
            if (status == 0) {
                static unsigned char block[1 << 20];
                const int32_t size = TTREngineGetLastProcessing(engine, kind, block, (int32_t)sizeof block);
                uint32_t stored = 0;
                if (size <= 0 || TTRSetLastProcessing(&stored, block, size) <= 0) Fail("block");
            }
            TTRFreeEngine(engine);
        }
    } else if (strcmp(op, "colorize") == 0 || strcmp(op, "fill") == 0 || strcmp(op, "fill_outside") == 0 ||
               strcmp(op, "jpeg_filter") == 0) {
        TLayerOperationParams p;
        memset(&p, 0, sizeof p);
        p.Size = 48;
        p.Image = image;
        p.DestBits = dest;
        p.Samples = sampleCount ? samples : NULL;
        p.SampleCount = sampleCount;
        p.Area = areaPointer;
        uint32_t kind = ioLayerJpegFilter;
        if (strcmp(op, "colorize") == 0) kind = ioLayerColorize;
        if (strcmp(op, "fill") == 0) kind = ioLayerFill;
        if (strcmp(op, "fill_outside") == 0) kind = ioLayerFillOutside;
        if (kind == ioLayerJpegFilter)
            p.Value.Passes = passes;
        else
            p.Value.Color = Pixel(value);
        status = TTRDoImageOperation(kind, &p, NULL);
    } else if (strcmp(op, "mean") == 0) {
        TAreaColorParams p = {36, image, rectPointer, {{0, 0, 0, 0}}};
        status = TTRExtractImageColor(&p);
        result = p.Result;
        measured = 1;
    } else if (strcmp(op, "areas_mean") == 0) {
        TAreasColorParams p = {40, image, areaCount ? areas : NULL, areaCount, {{0, 0, 0, 0}}};
        status = TTRExtractImageRegionsColor(&p);
        result = p.Result;
        measured = 1;
    } else if (strcmp(op, "reference_pixel") == 0) {
        TReferencePixelParams p = {44, image, rectPointer, mode, white, {{0, 0, 0, 0}}};
        status = TTRDoImageOperation(ioReferencePixel, &p, NULL);
        result = p.Result;
        measured = 1;
    } else {
        Fail("unknown op");
        return 2;
    }

    if (status == 0 && repeatKind >= 0) {
        if (fread(source, 1, bytes, stdin) != bytes) Fail("second picture");
        memcpy(dest, source, bytes);
        TRepeatParams r = {36, image, dest, areaPointer};
        status = TTRDoRepeatedImageOperation((uint32_t)repeatKind, &r, NULL);
    }
    printf("status %d\n", status);
    if (measured)
        printf("%d %d %d %d\n", result.Bytes[0], result.Bytes[1], result.Bytes[2], result.Bytes[3]);
    else
        fwrite(dest, 1, bytes, stdout);
    return 0;
}
