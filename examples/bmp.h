/*
 * Minimal 24-bit BMP files for the Tintora examples.
 *
 * A BMP file stores its pixels exactly as Tintora wants them in memory:
 * blue, green, red bytes, each row padded to a multiple of 4 bytes, rows
 * bottom-up (or top-down when the stored height is negative). So a file is
 * read into one buffer and handed to the library as it is.
 */
#ifndef TINTORA_EXAMPLES_BMP_H
#define TINTORA_EXAMPLES_BMP_H

#include <stddef.h>
#include <stdint.h>

#include "tintora.h"

typedef struct BmpImage {
    int32_t Width;
    int32_t Height;
    int32_t RowStride; /* bytes per stored row, a multiple of 4 */
    int32_t TopDown;   /* 1: the top row is stored first; 0: bottom-up */
    uint8_t *Pixels;   /* RowStride x Height bytes */
} BmpImage;

/* A black bottom-up image; 0 on success. */
int bmp_create(BmpImage *image, int32_t width, int32_t height);

/* Reads an uncompressed 24-bit BMP; 0 on success, otherwise prints why to
   stderr and returns -1. */
int bmp_read(const char *path, BmpImage *image);

/* Writes the image as a bottom-up 24-bit BMP; 0 on success. */
int bmp_write(const char *path, const BmpImage *image);

/* A copy with the same geometry; 0 on success. */
int bmp_copy(BmpImage *copy, const BmpImage *image);

void bmp_free(BmpImage *image);

/* Pixel (x, y), y counted from the top row of the picture. */
uint8_t *bmp_pixel(const BmpImage *image, int32_t x, int32_t y);

/* The descriptor Tintora reads the buffer through. */
TImageInfo bmp_image_info(const BmpImage *image);

/* 1 when both images hold the same pixels (padding ignored). */
int bmp_same_pixels(const BmpImage *a, const BmpImage *b);

#endif
