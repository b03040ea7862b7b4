/* Re-encodes a PNG with libpng's default settings (the peer of the tool's
   PNG size): png-defaults IN.png OUT.png. RGB and RGBA 8-bit only. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

/* Reads with libpng's simplified interface and writes with the classic one, where no compression
   level or filter is chosen, so the library's defaults apply. Returns 2 for wrong usage and 1 for
   a failure. */
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: png-defaults IN.png OUT.png\n");
        return 2;
    }
    png_image image = {0};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) return 1;
    image.format = PNG_FORMAT_RGB;
    png_bytep pixels = malloc(PNG_IMAGE_SIZE(image));
    if (pixels == NULL || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) return 1;

    FILE *out = fopen(argv[2], "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    /* setjmp comes last because it needs a valid png. An error in a later libpng call jumps back
       here and returns 1. */
    if (out == NULL || png == NULL || info == NULL || setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, out);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    /* The cast keeps the offset from wrapping at 32 bits in a 64-bit build. */
    for (png_uint_32 y = 0; y < image.height; ++y) png_write_row(png, pixels + (size_t)y * image.width * 3);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    fclose(out);
    free(pixels);
    return 0;
}
