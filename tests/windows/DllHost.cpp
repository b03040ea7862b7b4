#include "DllHost.h"

#include <cstdio>

namespace tintora::host {

const ExportEntry kExportTable[kExportCount] = {
#define TINTORA_EXPORT_ENTRY(ordinal, name, bytes) {ordinal, #name, bytes},
    TINTORA_EXPORTS(TINTORA_EXPORT_ENTRY)
#undef TINTORA_EXPORT_ENTRY
};

namespace {

// F is deduced from the field, and the cast checks nothing: a wrong ordinal compiles and gives a
// pointer with the wrong signature, which under stdcall can unbalance the stack. An ordinal that
// is not exported leaves null, which LoadAndResolve catches later.
template <typename F>
void Resolve(HMODULE module, int ordinal, F &target) {
    target = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

void DllTest::LoadAndResolve() {
    module_ = LoadLibraryA("tintora.dll");
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed with error " << GetLastError();
#define TINTORA_RESOLVE(ordinal, name, bytes) \
    Resolve(module_, ordinal, dll_.name);     \
    ASSERT_NE(reinterpret_cast<void *>(dll_.name), nullptr) << "ordinal " << (ordinal) << " (" #name ")";
    TINTORA_EXPORTS(TINTORA_RESOLVE)
#undef TINTORA_RESOLVE
}

void DllTest::SetUp() {
    LoadAndResolve();
}

// Also runs after a failed SetUp, when module_ may still be null and there is nothing to free.
void DllTest::TearDown() {
    if (module_ != nullptr) {
        EXPECT_NE(FreeLibrary(module_), FALSE);
    }
    module_ = nullptr;
    // GetModuleHandle adds no reference, so it finds the DLL only if some other reference still
    // holds it. The next test would then inherit its state.
    EXPECT_EQ(GetModuleHandleA("tintora.dll"), nullptr) << "the DLL stayed loaded";
}

void DllTest::Reload() {
    TearDown();
    // Clears the old addresses before loading: if the load fails, the fields are null instead of
    // pointing into unmapped code.
    dll_ = DllExports{};
    LoadAndResolve();
}

// Members are initialized in the order of their declaration, so RowStride must stay declared
// before Bytes, whose size uses it. Rows are padded to a multiple of 4 bytes: width 5 at 3 bytes
// gives 15, rounded up to 16.
HostImage::HostImage(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t orientation)
    : Width(width),
      Height(height),
      BytesPerPixel(bytesPerPixel),
      Orientation(orientation),
      RowStride((width * bytesPerPixel + 3) / 4 * 4),
      Bytes(static_cast<size_t>(RowStride) * static_cast<size_t>(height), 0) {}

// The result points into Bytes and copies no pixels, so it is valid only while this image exists
// and its buffer is not resized.
TImageInfo HostImage::Info() {
    return TImageInfo{Width, Height, RowStride, Orientation, BytesPerPixel, Bytes.data()};
}

// Takes y from the top of the picture. Orientation 0 stores the bottom row first, so in a 5 by 4
// image with 3 bytes a pixel, (2, 0) lies in stored row 3, at byte 3 * 16 + 6 = 54. Coordinates
// are not checked.
uint8_t *HostImage::Pixel(int32_t x, int32_t y) {
    const int32_t stored = Orientation == 0 ? Height - 1 - y : y;
    return Bytes.data() + static_cast<size_t>(stored) * RowStride + static_cast<size_t>(x) * BytesPerPixel;
}

// Going through Pixel in picture order gives one seed the same picture in either orientation. Row
// padding is left untouched.
void HostImage::FillPattern(uint32_t seed, uint8_t low, uint8_t high) {
    uint32_t state = seed * 2654435761u + 1;
    // Both ends are included: 40 to 200 gives 161 levels. high must not be below low, since high =
    // low - 1 would make the span 0 and the remainder below undefined.
    const uint32_t span = static_cast<uint32_t>(high - low) + 1;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            for (int32_t c = 0; c < BytesPerPixel; ++c) {
                // Unsigned arithmetic wraps by definition, so the sequence is the same on every
                // run. The level is taken from the upper 16 bits because the low bits of such a
                // generator repeat after short periods.
                state = state * 1664525u + 1013904223u;
                Pixel(x, y)[c] = static_cast<uint8_t>(low + (state >> 16) % span);
            }
}

// Static because this callback form receives no user pointer. All operations that use it share one
// record, so only one may report at a time.
std::vector<double> HostProgress::Values;
int HostProgress::CancelAt = 0;

void HostProgress::Reset(int cancelAt) {
    Values.clear();
    CancelAt = cancelAt;
}

int32_t TTR_CALL HostProgress::Callback(double progress) {
    Values.push_back(progress);
    return (CancelAt != 0 && static_cast<int>(Values.size()) == CancelAt) ? 0 : 1;
}

// Overwrites the image's pixels as a side effect, so a caller that wants another pattern must fill
// it afterwards. dest is stored, not owned.
TCorrectionParams StretchCorrection(HostImage &image, void *dest) {
    image.FillPattern(7, 40, 200);
    // Zeroes every field not set below, so by default there are no areas and no clipping area.
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = image.Info();
    p.DestBits = dest;
    p.AutoDetect = 1;
    p.WhiteMode = 1;
    p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.BlackTarget = TPixelBytes{{0, 0, 0, 0}};
    p.WhiteTargetMode = 1;
    p.BlackTargetMode = 1;
    p.Gamma = 1.0;
    return p;
}

TempDirectory::TempDirectory() {
    char base[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, base);
    // A return value of MAX_PATH or more means that the buffer was too small and holds no usable
    // path. Both choices end in a backslash, so the name can be appended directly.
    std::string root = (n > 0 && n < MAX_PATH) ? std::string(base, n) : std::string(".\\");
    for (unsigned serial = 0; serial < 1000; ++serial) {
        char name[64];
        std::snprintf(name, sizeof name, "tintora host %lu-%u",
                      static_cast<unsigned long>(GetCurrentProcessId()), serial);
        const std::string candidate = root + name;
        // Creation fails if the name exists, so success proves that the directory is new and
        // empty. A second object in the same process fails on serial 0 while the first still
        // exists, and takes 1.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    // Not fatal, so the test goes on with an empty path_, which the destructor recognizes.
    ADD_FAILURE() << "no temporary directory under " << root;
}

std::vector<std::string> TempDirectory::Files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        // The search also returns the entries for the directory itself and its parent, which are
        // not files to report or delete.
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

TempDirectory::~TempDirectory() {
    // Essential: with an empty path_, Files would search the root of the current drive and the
    // loop would delete files there.
    if (path_.empty()) return;
    // Files returns a finished list and has closed its search handle, so deleting does not disturb
    // the enumeration. The files must go first, because RemoveDirectory accepts only an empty
    // directory.
    for (const std::string &name : Files()) DeleteFileA(File(name.c_str()).c_str());
    RemoveDirectoryA(path_.c_str());
}

}  // namespace tintora::host
