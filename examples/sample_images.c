/*
 * Test pictures for the examples, and a check of a corrected picture.
 *
 *   sample_images write OUT.bmp [first|second]
 *       A dull, warm-cast picture: a gray ramp squeezed into the middle
 *       levels with too much red and too little blue, and a teal ellipse
 *       centred at (3/4 width, 1/2 height). "second" is another picture of
 *       the same kind (other size, other levels) for presets and repeats.
 *   sample_images expect-range FILE LOW HIGH
 *       Exits 0 when the darkest byte of the picture is at most LOW and the
 *       brightest at least HIGH, that is when its levels were stretched.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmp.h"

static uint8_t clamp_level(int v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static int write_picture(const char *path, int second) {
    const int32_t width = second ? 80 : 97; /* 97 x 3 bytes: rows carry padding */
    const int32_t height = second ? 50 : 64;
    const int low = second ? 60 : 45, high = second ? 185 : 200;
    const double cx = width * 0.75, cy = height * 0.5, rx = width * 0.16, ry = height * 0.22;
    unsigned noise = 12345u;
    BmpImage image;
    int32_t x, y;
    int status;

    if (bmp_create(&image, width, height) != 0) return 1;
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) {
            uint8_t *p = bmp_pixel(&image, x, y);
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            int gray = low + (high - low) * (x + y) / (width + height - 2);
            int jitter;
            noise = noise * 1103515245u + 12345u;
            jitter = (int)((noise >> 16) % 7) - 3;
            if (dx * dx + dy * dy <= 1.0) {
                p[0] = clamp_level(150 + jitter); /* teal: blue and green high, red low */
                p[1] = clamp_level(135 + jitter);
                p[2] = clamp_level(70 + jitter);
            } else {
                p[0] = clamp_level(gray - 12);
                p[1] = clamp_level(gray);
                p[2] = clamp_level(gray + 10);
            }
        }
    }
    status = bmp_write(path, &image);
    bmp_free(&image);
    return status == 0 ? 0 : 1;
}

static int expect_range(const char *path, int low, int high) {
    BmpImage image;
    int darkest = 255, brightest = 0;
    int32_t x, y, k;
    if (bmp_read(path, &image) != 0) return 1;
    for (y = 0; y < image.Height; ++y)
        for (x = 0; x < image.Width; ++x)
            for (k = 0; k < 3; ++k) {
                int v = bmp_pixel(&image, x, y)[k];
                if (v < darkest) darkest = v;
                if (v > brightest) brightest = v;
            }
    bmp_free(&image);
    printf("%s: levels %d..%d\n", path, darkest, brightest);
    if (darkest > low || brightest < high) {
        fprintf(stderr, "%s: expected levels reaching %d..%d\n", path, low, high);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "write") == 0)
        return write_picture(argv[2], argc >= 4 && strcmp(argv[3], "second") == 0);
    if (argc == 5 && strcmp(argv[1], "expect-range") == 0)
        return expect_range(argv[2], atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "usage: %s write OUT.bmp [first|second]\n       %s expect-range FILE LOW HIGH\n", argv[0],
            argv[0]);
    return 2;
}
