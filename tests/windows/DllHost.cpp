#include "DllHost.h"

#include <cstdio>

namespace tintora::host {

const ExportEntry kExportTable[kExportCount] = {
    {1, "TTRDoImageOperation", 12},
    {2, "TTRDoRepeatedImageOperation", 12},
    {3, "TTRIsRepeatedOperationAvailable", 4},
    {4, "TTRExtractImageColor", 4},
    {5, "TTRSaveLastProcessing", 8},
    {6, "TTRLoadLastProcessing", 8},
    {7, "TTRSetPresetFile", 4},
    {8, "TTRApplyPresetCorrection", 4},
    {9, "TTRExtractImageRegionsColor", 4},
    {10, "TTRDoImageOperationPreview", 8},
    {11, "TTRGetLastProcessing", 12},
    {12, "TTRSetLastProcessing", 12},
    {13, "TTRSetCurve", 4},
    {14, "TTRGetCurve", 4},
    {15, "SetDecryptionKey", 4},
    {16, "TTRCreateEngine", 0},
    {17, "TTRFreeEngine", 4},
    {18, "TTREngineDoImageOperation", 20},
    {19, "TTREngineDoRepeatedImageOperation", 20},
    {20, "TTREngineIsRepeatedOperationAvailable", 8},
    {21, "TTREngineExtractImageColor", 8},
    {22, "TTREngineSaveLastProcessing", 12},
    {23, "TTREngineLoadLastProcessing", 12},
    {24, "TTREngineSetPresetFile", 8},
    {25, "TTREngineApplyPresetCorrection", 8},
    {26, "TTREngineExtractImageRegionsColor", 8},
    {27, "TTREngineDoImageOperationPreview", 12},
    {28, "TTREngineGetLastProcessing", 16},
    {29, "TTREngineSetLastProcessing", 16},
    {30, "TTREngineSetCurve", 8},
    {31, "TTREngineGetCurve", 8},
    {32, "TTREngineSetDecryptionKey", 8},
    {33, "TTREngineSetWorkerThreads", 8},
    {34, "TTREngineGetWorkerThreads", 4},
    {35, "TTRGetLibraryVersion", 0},
    {36, "TTREngineSetPointMeasurement", 8},
    {37, "TTREngineGetPointMeasurement", 8},
};

namespace {

template <typename F>
void Resolve(HMODULE module, int ordinal, F &target) {
    target = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

void DllTest::LoadAndResolve() {
    module_ = LoadLibraryA("tintora.dll");
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed with error " << GetLastError();
    Resolve(module_, 1, dll_.DoImageOperation);
    Resolve(module_, 2, dll_.DoRepeatedImageOperation);
    Resolve(module_, 3, dll_.IsRepeatedOperationAvailable);
    Resolve(module_, 4, dll_.ExtractImageColor);
    Resolve(module_, 5, dll_.SaveLastProcessing);
    Resolve(module_, 6, dll_.LoadLastProcessing);
    Resolve(module_, 7, dll_.SetPresetFile);
    Resolve(module_, 8, dll_.ApplyPresetCorrection);
    Resolve(module_, 9, dll_.ExtractImageRegionsColor);
    Resolve(module_, 10, dll_.DoImageOperationPreview);
    Resolve(module_, 11, dll_.GetLastProcessing);
    Resolve(module_, 12, dll_.SetLastProcessing);
    Resolve(module_, 13, dll_.SetCurve);
    Resolve(module_, 14, dll_.GetCurve);
    Resolve(module_, 15, dll_.SetDecryptionKeyFn);
    Resolve(module_, 16, dll_.CreateEngine);
    Resolve(module_, 17, dll_.FreeEngine);
    Resolve(module_, 18, dll_.EngineDoImageOperation);
    Resolve(module_, 19, dll_.EngineDoRepeatedImageOperation);
    Resolve(module_, 20, dll_.EngineIsRepeatedOperationAvailable);
    Resolve(module_, 21, dll_.EngineExtractImageColor);
    Resolve(module_, 22, dll_.EngineSaveLastProcessing);
    Resolve(module_, 23, dll_.EngineLoadLastProcessing);
    Resolve(module_, 24, dll_.EngineSetPresetFile);
    Resolve(module_, 25, dll_.EngineApplyPresetCorrection);
    Resolve(module_, 26, dll_.EngineExtractImageRegionsColor);
    Resolve(module_, 27, dll_.EngineDoImageOperationPreview);
    Resolve(module_, 28, dll_.EngineGetLastProcessing);
    Resolve(module_, 29, dll_.EngineSetLastProcessing);
    Resolve(module_, 30, dll_.EngineSetCurve);
    Resolve(module_, 31, dll_.EngineGetCurve);
    Resolve(module_, 32, dll_.EngineSetDecryptionKey);
    Resolve(module_, 33, dll_.EngineSetWorkerThreads);
    Resolve(module_, 34, dll_.EngineGetWorkerThreads);
    Resolve(module_, 35, dll_.GetLibraryVersion);
    Resolve(module_, 36, dll_.EngineSetPointMeasurement);
    Resolve(module_, 37, dll_.EngineGetPointMeasurement);
    const void *all[] = {
        reinterpret_cast<void *>(dll_.DoImageOperation),
        reinterpret_cast<void *>(dll_.DoRepeatedImageOperation),
        reinterpret_cast<void *>(dll_.IsRepeatedOperationAvailable),
        reinterpret_cast<void *>(dll_.ExtractImageColor),
        reinterpret_cast<void *>(dll_.SaveLastProcessing),
        reinterpret_cast<void *>(dll_.LoadLastProcessing),
        reinterpret_cast<void *>(dll_.SetPresetFile),
        reinterpret_cast<void *>(dll_.ApplyPresetCorrection),
        reinterpret_cast<void *>(dll_.ExtractImageRegionsColor),
        reinterpret_cast<void *>(dll_.DoImageOperationPreview),
        reinterpret_cast<void *>(dll_.GetLastProcessing),
        reinterpret_cast<void *>(dll_.SetLastProcessing),
        reinterpret_cast<void *>(dll_.SetCurve),
        reinterpret_cast<void *>(dll_.GetCurve),
        reinterpret_cast<void *>(dll_.SetDecryptionKeyFn),
        reinterpret_cast<void *>(dll_.CreateEngine),
        reinterpret_cast<void *>(dll_.FreeEngine),
        reinterpret_cast<void *>(dll_.EngineDoImageOperation),
        reinterpret_cast<void *>(dll_.EngineDoRepeatedImageOperation),
        reinterpret_cast<void *>(dll_.EngineIsRepeatedOperationAvailable),
        reinterpret_cast<void *>(dll_.EngineExtractImageColor),
        reinterpret_cast<void *>(dll_.EngineSaveLastProcessing),
        reinterpret_cast<void *>(dll_.EngineLoadLastProcessing),
        reinterpret_cast<void *>(dll_.EngineSetPresetFile),
        reinterpret_cast<void *>(dll_.EngineApplyPresetCorrection),
        reinterpret_cast<void *>(dll_.EngineExtractImageRegionsColor),
        reinterpret_cast<void *>(dll_.EngineDoImageOperationPreview),
        reinterpret_cast<void *>(dll_.EngineGetLastProcessing),
        reinterpret_cast<void *>(dll_.EngineSetLastProcessing),
        reinterpret_cast<void *>(dll_.EngineSetCurve),
        reinterpret_cast<void *>(dll_.EngineGetCurve),
        reinterpret_cast<void *>(dll_.EngineSetDecryptionKey),
        reinterpret_cast<void *>(dll_.EngineSetWorkerThreads),
        reinterpret_cast<void *>(dll_.EngineGetWorkerThreads),
        reinterpret_cast<void *>(dll_.GetLibraryVersion),
        reinterpret_cast<void *>(dll_.EngineSetPointMeasurement),
        reinterpret_cast<void *>(dll_.EngineGetPointMeasurement),
    };
    static_assert(sizeof all / sizeof all[0] == kExportCount, "every export resolved");
    for (int i = 0; i < kExportCount; ++i) ASSERT_NE(all[i], nullptr) << "ordinal " << i + 1;
}

void DllTest::SetUp() {
    LoadAndResolve();
}

void DllTest::TearDown() {
    if (module_ != nullptr) {
        EXPECT_NE(FreeLibrary(module_), FALSE);
    }
    module_ = nullptr;
    EXPECT_EQ(GetModuleHandleA("tintora.dll"), nullptr) << "the DLL stayed loaded";
}

void DllTest::Reload() {
    TearDown();
    dll_ = DllExports{};
    LoadAndResolve();
}

HostImage::HostImage(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t orientation)
    : Width(width),
      Height(height),
      BytesPerPixel(bytesPerPixel),
      Orientation(orientation),
      RowStride((width * bytesPerPixel + 3) / 4 * 4),
      Bytes(static_cast<size_t>(RowStride) * static_cast<size_t>(height), 0) {}

TImageInfo HostImage::Info() {
    return TImageInfo{Width, Height, RowStride, Orientation, BytesPerPixel, Bytes.data()};
}

uint8_t *HostImage::Pixel(int32_t x, int32_t y) {
    const int32_t stored = Orientation == 0 ? Height - 1 - y : y;
    return Bytes.data() + static_cast<size_t>(stored) * RowStride + static_cast<size_t>(x) * BytesPerPixel;
}

void HostImage::FillPattern(uint32_t seed, uint8_t low, uint8_t high) {
    uint32_t state = seed * 2654435761u + 1;
    const uint32_t span = static_cast<uint32_t>(high - low) + 1;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            for (int32_t c = 0; c < BytesPerPixel; ++c) {
                state = state * 1664525u + 1013904223u;
                Pixel(x, y)[c] = static_cast<uint8_t>(low + (state >> 16) % span);
            }
}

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

TCorrectionParams StretchCorrection(HostImage &image, void *dest) {
    image.FillPattern(7, 40, 200);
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
    std::string root = (n > 0 && n < MAX_PATH) ? std::string(base, n) : std::string(".\\");
    for (unsigned serial = 0; serial < 1000; ++serial) {
        char name[64];
        std::snprintf(name, sizeof name, "tintora host %lu-%u",
                      static_cast<unsigned long>(GetCurrentProcessId()), serial);
        const std::string candidate = root + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "no temporary directory under " << root;
}

std::vector<std::string> TempDirectory::Files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

TempDirectory::~TempDirectory() {
    if (path_.empty()) return;
    for (const std::string &name : Files()) DeleteFileA(File(name.c_str()).c_str());
    RemoveDirectoryA(path_.c_str());
}

}  // namespace tintora::host
