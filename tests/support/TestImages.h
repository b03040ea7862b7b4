// Small pixel buffers for tests: an image of any geometry whose pixels are
// addressed in picture order, whatever the orientation.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tintora.h"

namespace tintora::test {

struct TestImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BytesPerPixel = 3;
    int32_t Orientation = 0;
    int32_t RowStride = 0;
    std::vector<uint8_t> Bytes;

    // RowStride 0 picks the tightest stride padded to 4 bytes.
    TestImage(int32_t width, int32_t height, int32_t bytesPerPixel = 3, int32_t orientation = 0,
              int32_t rowStride = 0);

    TImageInfo Info();
    uint8_t *Pixel(int32_t x, int32_t y);  // y = 0 is the top row of the picture
    void Set(int32_t x, int32_t y, TPixelBytes p);
    TPixelBytes Get(int32_t x, int32_t y);
    void Fill(TPixelBytes p);
    void FillRandom(std::mt19937 &rng);
};

// A progress callback that records every value and cancels on call number
// CancelAt (1-based; 0 never cancels).
struct ProgressLog {
    static std::vector<double> Values;
    static int CancelAt;
    static void Reset(int cancelAt = 0);
    static int32_t TTR_CALL Callback(double progress);
};

}  // namespace tintora::test

namespace tintora::test {
// Unloads and reloads the library's state, as a fresh process would see it.
void ResetLibraryState();
}  // namespace tintora::test

namespace tintora::test {
// The first bpp bytes of a pixel as "b0,b1,b2" for assertion messages.
std::string Show(TPixelBytes p, int bpp = 3);
}  // namespace tintora::test
