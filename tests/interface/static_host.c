/* A host linked with the static library, which has no load-time start-up:
   the library starts itself on the first call. Without its ratio table the
   colour search would take the second pixel, one blue level off the sample,
   into a layer of tolerance 0. The first call also makes an engine, which
   needs the same table. */
#include <stdio.h>
#include <string.h>

#include "tintora.h"

static int FillsOnlyTheSample(TTREngine *engine) {
    uint8_t pixels[8] = {60, 200, 100, 59, 200, 100, 0, 0};
    uint8_t dest[8] = {0};
    const uint8_t expected[6] = {0, 0, 255, 59, 200, 100};
    TImageInfo image = {2, 1, 8, 1, 3, pixels};
    TSampleArea sample = {0, 0, 1, 1, NULL, image, 0};
    TLayerOperationParams params;
    int32_t status;
    memset(&params, 0, sizeof params);
    params.Size = 48;
    params.Image = image;
    params.DestBits = dest;
    params.Samples = &sample;
    params.SampleCount = 1;
    params.Value.Color.Bytes[2] = 255;
    status = engine != NULL ? TTREngineDoImageOperation(engine, ioLayerFill, &params, NULL, NULL)
                            : TTRDoImageOperation(ioLayerFill, &params, NULL);
    if (status != 0 || memcmp(dest, expected, sizeof expected) != 0) {
        fprintf(stderr, "%s: status %d, pixels %d,%d,%d %d,%d,%d\n", engine != NULL ? "engine" : "classic",
                (int)status, dest[0], dest[1], dest[2], dest[3], dest[4], dest[5]);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    TTREngine *engine;
    int ok;
    (void)argv;
    /* With an argument the engine comes first, so that it starts the library. */
    if (argc > 1) {
        engine = TTRCreateEngine();
        ok = engine != NULL && FillsOnlyTheSample(engine) && FillsOnlyTheSample(NULL);
    } else {
        ok = FillsOnlyTheSample(NULL);
        engine = TTRCreateEngine();
        ok = ok && engine != NULL && FillsOnlyTheSample(engine);
    }
    TTRFreeEngine(engine);
    return ok ? 0 : 1;
}
