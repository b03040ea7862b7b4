/*
 * Reads, writes, copies and compares uncompressed 24-bit BMP images, held in one heap buffer in
 * their stored row order. bmp_create, bmp_read and bmp_copy allocate Pixels, and the caller
 * releases it with bmp_free. bmp_pixel translates picture rows to stored rows, so writing and
 * comparing work for either order. Header fields are assembled byte by byte, low byte first,
 * whatever the host's byte order.
 */
#include "bmp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { FILE_HEADER_BYTES = 14, INFO_HEADER_BYTES = 40 };

/* Pixel buffers above 1 GiB are refused, so every size below fits in 32 bits
   and in a size_t on 32-bit hosts too. */
#define MAX_PIXEL_BYTES ((int64_t)1 << 30)

/* Rows of a 24-bit image are padded to a multiple of 4 bytes. */
static int64_t row_stride(int64_t width) {
    /* A width of 5 needs 15 bytes and gets 16; a width of 4 needs 12 and stays at 12. */
    return (width * 3 + 3) / 4 * 4;
}

static uint32_t get_u32(const uint8_t *p) {
    /* Each byte is widened before the shift, as a byte of 128 or more shifted by 24 would not fit
       in a signed int. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t get_u16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
static void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
static void put_u16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

/* The structure is cleared before the checks, so bmp_free is harmless after a failure. calloc
   supplies the black pixels. */
int bmp_create(BmpImage *image, int32_t width, int32_t height) {
    int64_t stride;
    memset(image, 0, sizeof *image);
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return -1;
    stride = row_stride(width);
    if (stride * height > MAX_PIXEL_BYTES) return -1;
    image->Pixels = calloc((size_t)(stride * height), 1);
    if (!image->Pixels) return -1;
    image->Width = width;
    image->Height = height;
    image->RowStride = (int32_t)stride;
    image->TopDown = 0;
    return 0;
}

/* Prints the reason, closes the file if there is one, and returns -1 so that callers can return
   the call itself. */
static int fail(FILE *file, const char *path, const char *why) {
    fprintf(stderr, "%s: %s\n", path, why);
    if (file) fclose(file);
    return -1;
}

int bmp_read(const char *path, BmpImage *image) {
    uint8_t head[FILE_HEADER_BYTES + INFO_HEADER_BYTES];
    uint32_t offset, infoSize;
    int32_t width, height;
    int64_t stride, dataBytes, fileBytes;
    FILE *file;

    memset(image, 0, sizeof *image);
    file = fopen(path, "rb");
    if (!file) return fail(NULL, path, "cannot open");
    if (fread(head, 1, sizeof head, file) != sizeof head) return fail(file, path, "too short for a BMP");
    if (head[0] != 'B' || head[1] != 'M') return fail(file, path, "not a BMP file");
    offset = get_u32(head + 10);
    infoSize = get_u32(head + 14);
    width = (int32_t)get_u32(head + 18);
    /* Read as signed, because a negative height marks rows stored top first. */
    height = (int32_t)get_u32(head + 22);
    if (infoSize < INFO_HEADER_BYTES) return fail(file, path, "unsupported BMP header");
    if (get_u16(head + 26) != 1) return fail(file, path, "planes is not 1");
    if (get_u16(head + 28) != 24) return fail(file, path, "only 24-bit BMP files are supported");
    if (get_u32(head + 30) != 0) return fail(file, path, "compressed BMP files are not supported");
    /* Limiting the height here also keeps its later negation from overflowing. */
    if (width < 1 || width > 65535 || height == 0 || height < -65535 || height > 65535)
        return fail(file, path, "unsupported image size");
    if ((int64_t)offset < (int64_t)FILE_HEADER_BYTES + infoSize)
        return fail(file, path, "pixel data overlaps the header");

    stride = row_stride(width);
    /* Computed in 64 bits: 65535 x 65535 pixels would need about 12.9 billion bytes, which the
       next check must see unwrapped. */
    dataBytes = stride * (height < 0 ? -(int64_t)height : height);
    if (dataBytes > MAX_PIXEL_BYTES) return fail(file, path, "image too large");
    if (fseek(file, 0, SEEK_END) != 0) return fail(file, path, "cannot seek");
    fileBytes = ftell(file);
    /* Compared with the real file size before allocating, so a short file with a large stated size
       costs no memory. */
    if (fileBytes < 0 || (int64_t)offset + dataBytes > fileBytes)
        return fail(file, path, "truncated pixel data");

    image->Width = width;
    image->Height = height < 0 ? -height : height;
    image->RowStride = (int32_t)stride;
    image->TopDown = height < 0;
    image->Pixels = malloc((size_t)dataBytes);
    if (!image->Pixels) return fail(file, path, "out of memory");
    if (fseek(file, (long)offset, SEEK_SET) != 0 ||
        fread(image->Pixels, 1, (size_t)dataBytes, file) != (size_t)dataBytes) {
        /* Leaves Pixels null, so the caller owns nothing after a failed read. */
        bmp_free(image);
        return fail(file, path, "cannot read the pixel data");
    }
    fclose(file);
    return 0;
}

int bmp_write(const char *path, const BmpImage *image) {
    uint8_t head[FILE_HEADER_BYTES + INFO_HEADER_BYTES] = {0};
    /* Fits in 32 bits for images from bmp_create or bmp_read, which stay within 1 GiB. */
    uint32_t dataBytes = (uint32_t)image->RowStride * (uint32_t)image->Height;
    int32_t y;
    FILE *file = fopen(path, "wb");
    if (!file) return fail(NULL, path, "cannot create");

    head[0] = 'B';
    head[1] = 'M';
    put_u32(head + 2, (uint32_t)sizeof head + dataBytes);
    put_u32(head + 10, (uint32_t)sizeof head);
    put_u32(head + 14, INFO_HEADER_BYTES);
    put_u32(head + 18, (uint32_t)image->Width);
    /* The height is positive even for a top-down image, since the loop below writes the rows
       bottom-up in either case. */
    put_u32(head + 22, (uint32_t)image->Height);
    put_u16(head + 26, 1);
    put_u16(head + 28, 24);
    put_u32(head + 34, dataBytes);
    put_u32(head + 38, 2835); /* 72 dpi */
    put_u32(head + 42, 2835);
    if (fwrite(head, 1, sizeof head, file) != sizeof head) return fail(file, path, "cannot write");
    /* Stored bottom-up: the last picture row first. */
    for (y = image->Height - 1; y >= 0; --y) {
        const uint8_t *row = bmp_pixel(image, 0, y);
        if (fwrite(row, 1, (size_t)image->RowStride, file) != (size_t)image->RowStride)
            return fail(file, path, "cannot write");
    }
    /* Buffered data may reach the disk only now, so a full disk can show up here. The file is
       closed either way, hence the NULL. */
    if (fclose(file) != 0) return fail(NULL, path, "cannot write");
    return 0;
}

int bmp_copy(BmpImage *copy, const BmpImage *image) {
    size_t bytes = (size_t)image->RowStride * (size_t)image->Height;
    *copy = *image;
    /* Replaces the pointer taken over by the structure copy, so the two images never share pixels,
       even when the allocation fails. */
    copy->Pixels = malloc(bytes);
    if (!copy->Pixels) return -1;
    memcpy(copy->Pixels, image->Pixels, bytes);
    return 0;
}

void bmp_free(BmpImage *image) {
    free(image->Pixels);
    /* Makes a second call harmless. */
    image->Pixels = NULL;
}

uint8_t *bmp_pixel(const BmpImage *image, int32_t x, int32_t y) {
    /* In a bottom-up image of height 3, picture row 0 is stored row 2. The coordinates are not
       checked. */
    int32_t stored = image->TopDown ? y : image->Height - 1 - y;
    return image->Pixels + (size_t)stored * (size_t)image->RowStride + (size_t)x * 3;
}

/* The descriptor borrows Pixels and must not be used after bmp_free. */
TImageInfo bmp_image_info(const BmpImage *image) {
    TImageInfo info;
    info.Width = image->Width;
    info.Height = image->Height;
    info.RowStride = image->RowStride;
    info.Orientation = image->TopDown ? 1 : 0;
    info.BytesPerPixel = 3;
    info.Bits = image->Pixels;
    return info;
}

/* Compares row by row in picture order, so a top-down and a bottom-up image can be equal. */
int bmp_same_pixels(const BmpImage *a, const BmpImage *b) {
    int32_t y;
    if (a->Width != b->Width || a->Height != b->Height) return 0;
    for (y = 0; y < a->Height; ++y)
        if (memcmp(bmp_pixel(a, 0, y), bmp_pixel(b, 0, y), (size_t)a->Width * 3) != 0) return 0;
    return 1;
}
