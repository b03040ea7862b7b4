// A 32-bit Windows host of tintora.dll: it loads the DLL with LoadLibrary,
// resolves the exports by ordinal and hands them real GDI regions,
// global memory handles and ANSI file names.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tintora.h"
#include "tintora_exports.h"

namespace tintora::host {

// One row of the export table: ordinal, name and the bytes of arguments the
// stdcall function removes from the stack.
struct ExportEntry {
    int Ordinal;
    const char *Name;
    int ArgumentBytes;
};
// The exports in ordinal order, as listed in exports.txt.
constexpr int kExportCount = TINTORA_EXPORT_COUNT;
extern const ExportEntry kExportTable[kExportCount];

// The exports as function pointers resolved by ordinal, each member named as
// its export.
struct DllExports {
#define TINTORA_DLL_MEMBER(ordinal, name, bytes) decltype(&::name) name = nullptr;
    TINTORA_EXPORTS(TINTORA_DLL_MEMBER)
#undef TINTORA_DLL_MEMBER
};

// Loads tintora.dll (from the program's directory) for each test and frees
// it afterwards, so that every test starts with a freshly loaded library.
class DllTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Frees the DLL until the system unloads it, then loads it again.
    void Reload();

    HMODULE module_ = nullptr;
    DllExports dll_;

private:
    void LoadAndResolve();
};

// A pixel buffer of any geometry, addressed in picture order.
struct HostImage {
    int32_t Width;
    int32_t Height;
    int32_t BytesPerPixel;
    int32_t Orientation;
    int32_t RowStride;
    std::vector<uint8_t> Bytes;

    HostImage(int32_t width, int32_t height, int32_t bytesPerPixel = 3, int32_t orientation = 0);
    TImageInfo Info();
    uint8_t *Pixel(int32_t x, int32_t y);
    // Deterministic levels between low and high in every byte.
    void FillPattern(uint32_t seed, uint8_t low, uint8_t high);
};

// A GDI region that is deleted with its owner.
class GdiRegion {
public:
    explicit GdiRegion(HRGN region) : region_(region) {}
    ~GdiRegion() {
        if (region_ != nullptr) DeleteObject(region_);
    }
    GdiRegion(const GdiRegion &) = delete;
    GdiRegion &operator=(const GdiRegion &) = delete;
    HRGN Get() const { return region_; }

private:
    HRGN region_;
};

// A progress callback with the stdcall convention that records its values
// and cancels on call CancelAt (1-based; 0 never cancels).
struct HostProgress {
    static std::vector<double> Values;
    static int CancelAt;
    static void Reset(int cancelAt = 0);
    static int32_t TTR_CALL Callback(double progress);
};

// A correction that stretches a pattern of levels 40..200 to the full range.
TCorrectionParams StretchCorrection(HostImage &image, void *dest);

// A new empty directory under the system's temporary directory, removed
// with everything in it at the end.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory &) = delete;
    TempDirectory &operator=(const TempDirectory &) = delete;
    std::string File(const char *name) const { return path_ + "\\" + name; }
    // Names of the files it holds.
    std::vector<std::string> Files() const;

private:
    std::string path_;
};

}  // namespace tintora::host
