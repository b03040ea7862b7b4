/*
 * Provides the pixel buffers, the progress recorder and the library reset that tests share. Set,
 * Get and Fill go through one address calculation and so take picture coordinates, while
 * FillRandom writes the raw buffer, row padding included. The progress log is static, as its
 * callback receives no context, so values pile up until Reset.
 */
#include "support/TestImages.h"

#include <cstring>

#include "common/ImageGeometry.h"

namespace tintora::test {

// With no stride given, 3 pixels of 3 bytes make 9 bytes, and (9 + 3) / 4 * 4 gives 12.
TestImage::TestImage(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t orientation,
                     int32_t rowStride)
    : Width(width),
      Height(height),
      BytesPerPixel(bytesPerPixel),
      Orientation(orientation),
      RowStride(rowStride != 0 ? rowStride : (width * bytesPerPixel + 3) / 4 * 4) {
    const int32_t rows = (orientation == 0 || orientation == 1) ? height : 1;
    Bytes.assign(static_cast<size_t>(RowStride) * (rows > 0 ? rows : 1), 0);
}

TImageInfo TestImage::Info() {
    return TImageInfo{Width, Height, RowStride, Orientation, BytesPerPixel, Bytes.data()};
}

uint8_t *TestImage::Pixel(int32_t x, int32_t y) {
    return Bytes.data() + RowOffset(Height, RowStride, Orientation, y) +
           static_cast<ptrdiff_t>(x) * BytesPerPixel;
}

void TestImage::Set(int32_t x, int32_t y, TPixelBytes p) {
    std::memcpy(Pixel(x, y), p.Bytes, static_cast<size_t>(BytesPerPixel));
}

TPixelBytes TestImage::Get(int32_t x, int32_t y) {
    TPixelBytes p{{0, 0, 0, 0}};
    // Bytes past BytesPerPixel stay 0, so a 3-byte pixel reads back with a fourth byte of 0.
    std::memcpy(p.Bytes, Pixel(x, y), static_cast<size_t>(BytesPerPixel));
    return p;
}

void TestImage::Fill(TPixelBytes p) {
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) Set(x, y, p);
}

void TestImage::FillRandom(std::mt19937 &rng) {
    for (auto &b : Bytes) b = static_cast<uint8_t>(rng());
}

std::vector<double> ProgressLog::Values;
int ProgressLog::CancelAt = 0;

void ProgressLog::Reset(int cancelAt) {
    Values.clear();
    CancelAt = cancelAt;
}

int32_t TTR_CALL ProgressLog::Callback(double progress) {
    Values.push_back(progress);
    // The value is stored before the count is compared, so a cancelled call is in the log too.
    return (CancelAt != 0 && static_cast<int>(Values.size()) == CancelAt) ? 0 : 1;
}

}  // namespace tintora::test

#include "interface/Library.h"

namespace tintora::test {
void ResetLibraryState() {
    LibraryUnload();
    LibraryLoad();
}
}  // namespace tintora::test

namespace tintora::test {
std::string Show(TPixelBytes p, int bpp) {
    std::string s;
    for (int k = 0; k < bpp; ++k) s += (k ? "," : "") + std::to_string(p.Bytes[k]);
    return s;
}
}  // namespace tintora::test
