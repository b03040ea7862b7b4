/* The tool's 'correct' for hosts that hold a picture in memory, such as the
   GIMP plug-in: a C interface, so that C hosts link the tool's code and give
   exactly the tool's bytes. */
#ifndef TINTORA_TOOL_IN_MEMORY_CORRECT_H
#define TINTORA_TOOL_IN_MEMORY_CORRECT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* rgb holds height rows of width pixels, stride bytes apart, each pixel
   red, green, blue (channels 3) or red, green, blue, alpha (channels 4).
   They are corrected in place as 'tintora correct IN OUT OPTIONS...' would
   correct a PNG of them (options: count command-line words, such as
   "--curve", "lagrange"). Returns 0, or the tool's exit code with its
   message in error (errorBytes long, always terminated). */
int tintora_tool_correct(uint8_t *rgb, int32_t width, int32_t height, int32_t channels, int32_t stride,
                         const char *const *options, int32_t count, char *error, size_t errorBytes);

/* The same for 16-bit samples (stride counted in samples), corrected as the
   tool corrects a 16-bit PNG: measured on the 8-bit copy, the correction
   carried to every sample. */
int tintora_tool_correct16(uint16_t *rgb, int32_t width, int32_t height, int32_t channels, int32_t stride,
                           const char *const *options, int32_t count, char *error, size_t errorBytes);

#ifdef __cplusplus
}
#endif

#endif
