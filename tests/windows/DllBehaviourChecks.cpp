// What the DLL does with the things only a Windows host hands it: GDI
// regions, global memory handles, ANSI file names, a stdcall progress
// callback, and the floating-point settings of the calling thread.
#include <cstring>
#include <functional>
#include <string>

#include "DllHost.h"

namespace tintora::host {
namespace {

using DllProgress = DllTest;

TEST_F(DllProgress, StdcallCallbackSeesEveryRowAndCanCancel) {
    // Four rows make the expected progress steps quarters, which a double holds exactly, so the
    // vectors can be compared with ==.
    HostImage image(5, 4);
    std::vector<uint8_t> dest(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, dest.data());
    HostProgress::Reset();
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, &HostProgress::Callback), TTR_OK);
    EXPECT_EQ(HostProgress::Values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    // A fresh DLL holds no stored correction. Without this, the result of the first, completed run
    // could still be there and the last check would not show what cancelling does. The parameters
    // can be reused because they point only to the test's own memory.
    Reload();
    // The callback now asks to stop at its second call, so 0.25 and 0.5 are the last values it may
    // see.
    HostProgress::Reset(2);
    EXPECT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, &HostProgress::Callback), TTR_CANCELLED);
    EXPECT_EQ(HostProgress::Values, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(dll_.TTRIsRepeatedOperationAvailable(0), 0) << "a cancelled correction stores nothing";
}

// ---- GDI regions ----------------------------------------------------------------

struct RegionCase {
    const char *Name;
    // In these cases 0 is a bottom-up image and 1 a top-down one. Regions use picture coordinates,
    // with y counted from the top, in both.
    int32_t Orientation;
    int32_t BytesPerPixel;
    TRect Rect;                        // the Area rectangle, before clipping
    // A function, not a handle, so that a region is created when its case runs and freed when that
    // case ends.
    std::function<HRGN()> MakeRegion;  // nullptr: no region
};

// CombineRgn may write into one of its sources, so the ellipse itself receives the difference and
// only the hole is deleted here. The caller owns the returned handle. GDI leaves out the right and
// bottom edges, so the hole covers columns 7 to 11 and rows 4 to 7.
HRGN EllipseWithHole() {
    HRGN ellipse = CreateEllipticRgn(1, 0, 19, 12);
    HRGN hole = CreateRectRgn(7, 4, 12, 8);
    CombineRgn(ellipse, ellipse, hole, RGN_DIFF);
    DeleteObject(hole);
    return ellipse;
}

HRGN Triangle() {
    const POINT corners[3] = {{0, 0}, {20, 3}, {4, 12}};
    // GDI closes the polygon itself. For a triangle the fill mode makes no difference, but the
    // call requires one.
    return CreatePolygonRgn(corners, 3, ALTERNATE);
}

// Region coordinates are measured from the picture's corner, not from the rectangle's: the first
// case has a rectangle starting at 2,1 and a region starting at 0,0. Only pixels that lie in both
// are corrected.
const RegionCase kRegionCases[] = {
    {"ellipse inside the rectangle, bottom-up",
     0,
     3,
     {2, 1, 18, 11},
     [] { return CreateEllipticRgn(0, 0, 16, 12); }},
    {"rectangle region, top-down 32-bit", 1, 4, {0, 0, 20, 12}, [] { return CreateRectRgn(5, 3, 15, 9); }},
    {"ellipse with a hole", 0, 4, {0, 0, 20, 12}, EllipseWithHole},
    {"triangle, top-down", 1, 3, {1, 0, 20, 11}, Triangle},
    {"rectangle and region reach outside the image",
     0,
     3,
     {-5, -5, 30, 30},
     [] { return CreateEllipticRgn(-10, -4, 12, 20); }},
    {"rectangle only", 0, 3, {3, 2, 9, 7}, nullptr},
};

using DllRegions = DllTest;

TEST_F(DllRegions, AreaConfinesTheCorrectionToRegionPixels) {
    for (const RegionCase &c : kRegionCases) {
        SCOPED_TRACE(c.Name);
        HostImage image(20, 12, c.BytesPerPixel, c.Orientation);
        std::vector<uint8_t> full(image.Bytes.size()), confined(image.Bytes.size());
        // First the correction runs on the whole image. Its output supplies the expected pixels
        // inside the area, and the source supplies those outside.
        TCorrectionParams p = StretchCorrection(image, full.data());
        ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);

        // The test for an empty function is needed because calling an empty std::function throws.
        GdiRegion region(c.MakeRegion ? c.MakeRegion() : nullptr);
        // The struct carries only the raw handle, so the GdiRegion must outlive both the confined
        // correction and the repetition that use this area.
        const TClipArea area{c.Rect.Left, c.Rect.Top, c.Rect.Right, c.Rect.Bottom, region.Get()};
        // Only the destination and the area change between the two runs, so the correction is
        // still derived from the same image and settings.
        p.DestBits = confined.data();
        p.Area = &area;
        ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);

        int changedInside = 0, outside = 0;
        for (int32_t y = 0; y < image.Height; ++y)
            for (int32_t x = 0; x < image.Width; ++x) {
                // The rectangle is half open: Left and Top belong to it, Right and Bottom do not.
                // Parts beyond the image need no clipping here, because the loops visit only real
                // pixels.
                const bool inside = x >= c.Rect.Left && x < c.Rect.Right && y >= c.Rect.Top &&
                                    y < c.Rect.Bottom &&
                                    (region.Get() == nullptr || PtInRegion(region.Get(), x, y));
                // Pixel() takes account of row order, so its distance from the start of the image
                // is also the place of that pixel in the three buffers, which share the layout.
                const size_t at = static_cast<size_t>(image.Pixel(x, y) - image.Bytes.data());
                const uint8_t *expected = inside ? full.data() + at : image.Bytes.data() + at;
                // For 32-bit images the fourth byte is compared too. Pixels outside must equal the
                // source, so the DLL has to copy them, since the destination started out as zeros.
                ASSERT_EQ(std::memcmp(confined.data() + at, expected, static_cast<size_t>(c.BytesPerPixel)),
                          0)
                    << "pixel " << x << "," << y << (inside ? " inside" : " outside");
                // Counts colour changes only. Without this count a correction that did nothing
                // would pass the comparisons above.
                if (inside && std::memcmp(full.data() + at, image.Bytes.data() + at, 3) != 0) ++changedInside;
                if (!inside) ++outside;
            }
        EXPECT_GT(changedInside, 0);
        if (c.Rect.Left >= 0) {
            EXPECT_GT(outside, 0);
        }

        // A repetition takes the same region.
        std::vector<uint8_t> repeated(image.Bytes.size());
        // The repetition gets no reference areas or gamma. It must use what the last correction
        // stored, and takes only the image, destination and area from the caller.
        const TRepeatParams repeat{36, image.Info(), repeated.data(), &area};
        ASSERT_EQ(dll_.TTRDoRepeatedImageOperation(ioColorCorrection, &repeat, nullptr), TTR_OK);
        EXPECT_EQ(repeated, confined);
    }
}

// Top half reddish, bottom half bluish, in a bottom-up image: a region read
// in storage order instead of picture order would pick the other colour.
struct TwoColourImage {
    // The bytes are in blue, green, red order, so 200 in the third place makes this one reddish.
    // Green differs from both picture colours, so a green pixel in the result can only come from
    // the fill.
    static constexpr TPixelBytes kReddish{{40, 60, 200, 0}};
    static constexpr TPixelBytes kBluish{{200, 60, 40, 0}};
    static constexpr TPixelBytes kGreen{{0, 255, 0, 0}};
    HostImage Image{16, 12, 3, 0};
    TwoColourImage() {
        // Rows 0 to 5 are reddish and rows 6 to 11 bluish, counted from the top. Pixel() does the
        // mapping to bottom-up storage.
        for (int32_t y = 0; y < Image.Height; ++y)
            for (int32_t x = 0; x < Image.Width; ++x)
                std::memcpy(Image.Pixel(x, y), (y < 6 ? kReddish : kBluish).Bytes, 3);
    }
    bool IsGreen(const std::vector<uint8_t> &dest, int32_t x, int32_t y) {
        // dest has the same layout as the image, so the pixel's offset in the one is valid in the
        // other.
        return std::memcmp(dest.data() + (Image.Pixel(x, y) - Image.Bytes.data()), kGreen.Bytes, 3) == 0;
    }
};

TEST_F(DllRegions, SampleRegionsPickTheLayerColours) {
    struct Case {
        const char *Name;
        std::function<HRGN()> MakeRegion;
        bool Reddish, Bluish;  // which colours the fill reaches
    };
    // The ellipse covers rows 0 to 5 and the rectangle rows 7 to 11, so each touches a single
    // colour. If the region were read upside down, the two results would be swapped.
    const Case cases[] = {
        {"no region: both colours", nullptr, true, true},
        {"ellipse in the top half", [] { return CreateEllipticRgn(2, 0, 14, 6); }, true, false},
        {"rectangle in the bottom half", [] { return CreateRectRgn(0, 7, 16, 12); }, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with a freshly loaded DLL, so no layer from the case before can
        // influence the colours found.
        Reload();
        TwoColourImage picture;
        std::vector<uint8_t> dest(picture.Image.Bytes.size());
        GdiRegion region(c.MakeRegion ? c.MakeRegion() : nullptr);
        // The rectangle spans the whole picture, so only the region can limit which colours are
        // sampled.
        const TSampleArea sample{0, 0, 16, 12, region.Get(), picture.Image.Info(), 0};
        // No clip area is given: the sample decides which colours are sought, while the search
        // covers the whole picture. Pixels outside the sample region must therefore turn green too
        // when their colour matches.
        TLayerOperationParams p{48, picture.Image.Info(), dest.data(), &sample, 1, nullptr, {}};
        p.Value.Color = TwoColourImage::kGreen;
        ASSERT_EQ(dll_.TTRDoImageOperation(ioLayerFill, &p, nullptr), TTR_OK);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(picture.IsGreen(dest, x, y), y < 6 ? c.Reddish : c.Bluish) << x << "," << y;
    }
}

TEST_F(DllRegions, AreaRegionConfinesTheSearch) {
    TwoColourImage picture;
    std::vector<uint8_t> dest(picture.Image.Bytes.size()), repeated(picture.Image.Bytes.size());
    // This sample has no region and takes in both colours, so without the clip area every pixel
    // would turn green. Whatever stays unfilled is the work of the area.
    const TSampleArea sample{0, 0, 16, 12, nullptr, picture.Image.Info(), 0};
    // The ellipse reaches past the left and bottom edges, so the region also has to be cut to the
    // image and to the rectangle.
    GdiRegion ellipse(CreateEllipticRgn(-3, 2, 12, 14));
    const TClipArea area{1, 0, 16, 11, ellipse.Get()};
    TLayerOperationParams p{48, picture.Image.Info(), dest.data(), &sample, 1, &area, {}};
    p.Value.Color = TwoColourImage::kGreen;
    ASSERT_EQ(dll_.TTRDoImageOperation(ioLayerFill, &p, nullptr), TTR_OK);
    const TRepeatParams repeat{36, picture.Image.Info(), repeated.data(), &area};
    ASSERT_EQ(dll_.TTRDoRepeatedImageOperation(ioLayerFill, &repeat, nullptr), TTR_OK);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // The rectangle's other two limits, y >= 0 and x < 16, hold for every pixel the loops
            // visit and are left out.
            const bool inside = x >= 1 && y < 11 && PtInRegion(ellipse.Get(), x, y);
            ASSERT_EQ(picture.IsGreen(dest, x, y), inside) << x << "," << y;
            ASSERT_EQ(picture.IsGreen(repeated, x, y), inside) << "repeated " << x << "," << y;
        }
}

// ---- The preset and the host's global memory handle ------------------------------

// A packed device-independent bitmap in a global memory block: the header,
// then bottom-up rows padded to 4 bytes, padding bytes set to 0xAB.
HGLOBAL PackedBitmap(UINT flags, int32_t width, int32_t height, uint16_t bitCount,
                     size_t rowsHeld = SIZE_MAX) {
    // Rounds a row up to whole 32-bit units. A width of 3 at 24 bits gives 72 bits, (72 + 31) / 32
    // = 3 units, so 12 bytes: 9 of pixels and 3 of padding.
    const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
    // SIZE_MAX stands for a complete bitmap. A smaller count shortens only the memory block: the
    // header still states the full height, which makes a block that promises more rows than it
    // holds.
    const size_t rows = rowsHeld == SIZE_MAX ? static_cast<size_t>(height) : rowsHeld;
    HGLOBAL h = GlobalAlloc(flags, sizeof(BITMAPINFOHEADER) + stride * rows);
    // A movable block's handle is not an address, so the memory can be reached only through
    // GlobalLock. For a fixed block the call simply returns its pointer.
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    BITMAPINFOHEADER head{};
    head.biSize = sizeof head;
    head.biWidth = width;
    head.biHeight = height;
    head.biPlanes = 1;
    head.biBitCount = bitCount;
    head.biCompression = BI_RGB;
    std::memcpy(p, &head, sizeof head);
    uint8_t *bits = p + sizeof head;
    std::memset(bits, 0xAB, stride * rows);
    // The fixed seed gives the same picture on every run. Unsigned arithmetic wraps by definition,
    // the upper bits are used because the low bits of such a generator repeat quickly, and the
    // remainder keeps the bytes between 40 and 200.
    uint32_t state = 12345;
    for (size_t y = 0; y < rows; ++y)
        for (size_t i = 0; i < static_cast<size_t>(width) * bitCount / 8; ++i) {
            state = state * 1664525u + 1013904223u;
            bits[y * stride + i] = static_cast<uint8_t>(40 + (state >> 16) % 161);
        }
    // The lock count has to be back at zero here, or the later LockCount checks would see this
    // lock and not the DLL's.
    GlobalUnlock(h);
    return h;
}

// Copies the block while it is locked and releases it again, so the count is unchanged afterwards.
// GlobalSize may exceed the size asked for, so expected contents are derived from such a copy and
// not built from scratch.
std::vector<uint8_t> BlockBytes(HGLOBAL h) {
    const auto *p = static_cast<const uint8_t *>(GlobalLock(h));
    std::vector<uint8_t> bytes(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return bytes;
}

// The count is kept for movable blocks only. For a fixed block it is zero whatever happens, so the
// check has force in the movable case.
UINT LockCount(HGLOBAL h) {
    return GlobalFlags(h) & GMEM_LOCKCOUNT;
}

using DllPreset = DllTest;

TEST_F(DllPreset, AppliesToARealGlobalMemoryHandleInPlace) {
    TempDirectory dir;
    const std::string file = dir.File("preset kind 0.hvp");
    // This call has to come before TTRSetPresetFile, while no preset is set. The block must then
    // come back unchanged.
    HGLOBAL early = PackedBitmap(GMEM_MOVEABLE, 3, 4, 24);
    const std::vector<uint8_t> earlyBefore = BlockBytes(early);
    EXPECT_EQ(dll_.TTRApplyPresetCorrection(early), TTR_NO_PRESET);
    EXPECT_EQ(BlockBytes(early), earlyBefore);
    GlobalFree(early);

    HostImage image(8, 6);
    std::vector<uint8_t> dest(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, dest.data());
    p.Gamma = 1.25;
    // This correction serves twice: it is saved as the preset file, and it stays stored in the DLL
    // so that the repetition below can compute the expected rows on its own.
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
    ASSERT_EQ(dll_.TTRSaveLastProcessing(file.c_str(), ioColorCorrection), TTR_OK);
    ASSERT_EQ(dll_.TTRSetPresetFile(file.c_str()), TTR_OK);

    for (UINT flags : {UINT{GMEM_MOVEABLE}, UINT{GMEM_FIXED}}) {
        SCOPED_TRACE(flags == GMEM_FIXED ? "fixed block" : "movable block");
        HGLOBAL bitmap = PackedBitmap(flags, 3, 4, 24);
        // The bitmap is copied before the DLL touches it. The copy becomes the expected result
        // once its rows are corrected below.
        std::vector<uint8_t> expected = BlockBytes(bitmap);
        // Rows of 12 bytes, 9 of them pixels: what a repetition of the same
        // correction makes of the rows, padding left alone.
        std::vector<uint8_t> rows(expected.begin() + 40, expected.end());
        // The same buffer is source and destination, so the repetition works in place as the
        // preset does. The image values match the bitmap: 3 by 4 pixels, 12 bytes a row,
        // bottom-up, 3 bytes a pixel. The rows start at 40, the size of the bitmap header.
        const TRepeatParams repeat{36, TImageInfo{3, 4, 12, 0, 3, rows.data()}, rows.data(), nullptr};
        ASSERT_EQ(dll_.TTRDoRepeatedImageOperation(ioColorCorrection, &repeat, nullptr), TTR_OK);
        std::copy(rows.begin(), rows.end(), expected.begin() + 40);
        // Checks the expectation itself: the repetition must have left bytes 9 to 11 of each row,
        // such as 49 to 51 of the block for the first one, at their fill value.
        for (size_t y = 0; y < 4; ++y)
            for (size_t i = 9; i < 12; ++i) ASSERT_EQ(expected[40 + y * 12 + i], 0xAB);

        EXPECT_EQ(dll_.TTRApplyPresetCorrection(bitmap), TTR_OK);
        EXPECT_EQ(LockCount(bitmap), 0u) << "the handle is unlocked again";
        // The comparison covers the header and the padding as well as the pixels.
        EXPECT_EQ(BlockBytes(bitmap), expected);
        // GlobalFree returns null on success, so this also shows that the DLL did not free the
        // handle.
        EXPECT_EQ(GlobalFree(bitmap), nullptr) << "the handle was still the host's to free";
    }

    struct Refused {
        const char *Name;
        uint16_t BitCount;
        size_t RowsHeld;
    };
    // The preset is still set here, so a refusal can only be due to the bitmap. The second block
    // holds 40 + 2 * 12 = 64 bytes where its header calls for 88.
    for (const Refused &r :
         {Refused{"32-bit bitmap", 32, SIZE_MAX}, Refused{"block shorter than its rows", 24, 2}}) {
        SCOPED_TRACE(r.Name);
        HGLOBAL bitmap = PackedBitmap(GMEM_MOVEABLE, 3, 4, r.BitCount, r.RowsHeld);
        const std::vector<uint8_t> before = BlockBytes(bitmap);
        EXPECT_EQ(dll_.TTRApplyPresetCorrection(bitmap), TTR_BAD_ARGUMENT);
        // A refused bitmap must be unlocked as well, and no byte of it may have been changed.
        EXPECT_EQ(LockCount(bitmap), 0u);
        EXPECT_EQ(BlockBytes(bitmap), before);
        GlobalFree(bitmap);
    }
    EXPECT_EQ(dll_.TTRApplyPresetCorrection(nullptr), TTR_BAD_ARGUMENT);

    // A preset was in force until now. The failed call must leave none, so the valid bitmap below
    // is turned down.
    EXPECT_EQ(dll_.TTRSetPresetFile(dir.File("missing.hvp").c_str()), TTR_FILE_READ);
    HGLOBAL bitmap = PackedBitmap(GMEM_MOVEABLE, 3, 4, 24);
    EXPECT_EQ(dll_.TTRApplyPresetCorrection(bitmap), TTR_NO_PRESET) << "a failed load drops the preset";
    GlobalFree(bitmap);
}

// ---- Files with ANSI names ---------------------------------------------------------

int64_t FileSize(const std::string &name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file gives -1, which no real size can equal, so a comparison with an expected size
    // also fails when the file is not there.
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    HANDLE h =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

std::vector<uint8_t> LastProcessingBlock(const DllExports &dll, uint32_t kind) {
    // A call with no buffer returns the size needed and the second call fills a block of that
    // size. A size of zero gives an empty vector and skips the second call.
    std::vector<uint8_t> block(static_cast<size_t>(dll.TTRGetLastProcessing(kind, nullptr, 0)));
    if (!block.empty()) dll.TTRGetLastProcessing(kind, block.data(), static_cast<int32_t>(block.size()));
    return block;
}

using DllFiles = DllTest;

TEST_F(DllFiles, SaveAndLoadThroughAnsiNames) {
    TempDirectory dir;
    const std::string file = dir.File("last processing.hvp");
    HostImage image(8, 6);
    std::vector<uint8_t> dest(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, dest.data());
    p.Gamma = 1.5;
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
    const std::vector<uint8_t> stored = LastProcessingBlock(dll_, 0);
    // The block is 4 bytes of kind, 1024 of tables, 26 of points and 8 of gamma, 1062 in all. The
    // ranges compared at the end of this test follow this layout.
    ASSERT_EQ(stored.size(), 1062u);

    // The first save creates the file and the second must replace it. Listing the directory each
    // time shows that no temporary file stays behind.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(dll_.TTRSaveLastProcessing(file.c_str(), 0), TTR_OK) << "round " << round;
        EXPECT_EQ(FileSize(file), 1049);
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"last processing.hvp"}) << "nothing left beside it";
    }

    // Reloading clears what the DLL held in memory, so the values read back below can come only
    // from the file.
    Reload();
    // Starts at a value that is not expected back, so the 0 checked below must have been written
    // by the call.
    uint32_t kind = 99;
    ASSERT_EQ(dll_.TTRLoadLastProcessing(file.c_str(), &kind), TTR_OK);
    EXPECT_EQ(kind, 0u);
    const std::vector<uint8_t> loaded = LastProcessingBlock(dll_, 0);
    ASSERT_EQ(loaded.size(), 1062u);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 4 + 1024, stored.begin())) << "kind and tables";
    EXPECT_TRUE(std::all_of(loaded.begin() + 1028, loaded.begin() + 1054, [](uint8_t b) { return b == 0; }))
        << "the points are not part of the file";
    EXPECT_TRUE(std::equal(loaded.begin() + 1054, loaded.end(), stored.begin() + 1054)) << "gamma";
}

TEST_F(DllFiles, FailuresKeepWhatWasThere) {
    TempDirectory dir;
    const std::string file = dir.File("kept.hvp");
    HostImage image(8, 6);
    std::vector<uint8_t> dest(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, dest.data());
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
    ASSERT_EQ(dll_.TTRSaveLastProcessing(file.c_str(), 0), TTR_OK);

    EXPECT_EQ(dll_.TTRSaveLastProcessing(dir.File("no such folder\\x.hvp").c_str(), 0), TTR_FILE_WRITE);

    // A target the host holds open without delete sharing cannot be replaced:
    // the save fails and the old file and the directory stay as they were.
    {
        HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The new gamma gives the DLL a different correction to save, so the refused save is a
        // real attempt to replace the old contents.
        p.Gamma = 2.0;
        ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
        EXPECT_EQ(dll_.TTRSaveLastProcessing(file.c_str(), 0), TTR_FILE_WRITE);
        // The handle is closed before the test goes on, since an open one without delete sharing
        // would also stop the temporary directory from being removed.
        CloseHandle(held);
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"kept.hvp"});
        EXPECT_EQ(FileSize(file), 1049);
    }

    uint32_t kind = 77;
    EXPECT_EQ(dll_.TTRLoadLastProcessing(dir.File("missing.hvp").c_str(), &kind), TTR_FILE_READ);
    // The file could not be opened, so the caller's variable must keep the value it had.
    EXPECT_EQ(kind, 77u);
    // The length is that of a valid file, 1049 bytes, so only the changed last letter of the magic
    // can cause the refusal. Copying 9 bytes includes the string's closing null.
    std::vector<uint8_t> bad(1049, 0);
    std::memcpy(bad.data(), "HVPRESEX", 9);
    WriteBytes(dir.File("bad magic.hvp"), bad);
    EXPECT_EQ(dll_.TTRLoadLastProcessing(dir.File("bad magic.hvp").c_str(), &kind), TTR_FILE_FORMAT);
    // The 17 header bytes are complete but only 100 of the 1024 table bytes follow. The error is
    // therefore one of reading and not of format.
    std::vector<uint8_t> shortFile(17 + 100, 0);
    std::memcpy(shortFile.data(), "HVPRESET", 9);
    shortFile[9] = 1;
    WriteBytes(dir.File("short.hvp"), shortFile);
    EXPECT_EQ(dll_.TTRLoadLastProcessing(dir.File("short.hvp").c_str(), &kind), TTR_FILE_READ);
    EXPECT_EQ(kind, 0u) << "the kind is reported once the header is accepted";
    // -1 means that a correction is available: the one made earlier in this test must survive the
    // failed loads.
    EXPECT_EQ(dll_.TTRIsRepeatedOperationAvailable(0), -1) << "a refused file leaves the object alone";
}

// ---- The caller's floating-point settings ------------------------------------------

struct FloatEnvironment {
    uint16_t X87;
    // This register holds the control bits and also the flags of exceptions that have occurred, so
    // comparing it whole covers both.
    uint32_t Sse;
};

FloatEnvironment CurrentEnvironment() {
    FloatEnvironment e{};
    // The form without a wait does not trigger a pending x87 exception, so reading the settings
    // has no side effect. volatile keeps the compiler from dropping or merging the reads.
    __asm__ __volatile__("fnstcw %0" : "=m"(e.X87));
    __asm__ __volatile__("stmxcsr %0" : "=m"(e.Sse));
    return e;
}

void SetEnvironment(const FloatEnvironment &e) {
    // Old exception flags are cleared first. If a flag were still set when its exception is
    // unmasked, the next floating-point instruction would trap for something that happened
    // earlier. The memory clobber keeps memory accesses from being moved across the change.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(e.X87) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(e.Sse) : "memory");
}

// A 256 × 2 image: row 0 holds every gray level, row 1 the colour of the
// gray reference area, so row 0 of the result shows the three tone curves.
struct CurveProbe {
    // Image must be declared before Dest, because members are initialised in order of declaration
    // and the constructor sizes Dest from Image.
    HostImage Image{256, 2};
    std::vector<uint8_t> Dest;
    TReferenceArea Gray{0, 1, 256, 2, 0, 2, 0};
    // Params points to Gray, Dest and the image inside this same object. A copy would still point
    // to the original, so a probe is built in place and used there.
    TCorrectionParams Params{};

    explicit CurveProbe(const TPixelBytes &mid) : Dest(Image.Bytes.size()) {
        for (int32_t x = 0; x < 256; ++x) {
            // Row 0 has x in all three channels, so pixel x of the result shows what level x
            // becomes in each channel.
            std::memset(Image.Pixel(x, 0), x, 3);
            std::memcpy(Image.Pixel(x, 1), mid.Bytes, 3);
        }
        Params.Size = 96;
        Params.Image = Image.Info();
        Params.DestBits = Dest.data();
        Params.Areas = &Gray;
        Params.AreaCount = 1;
        Params.Gamma = 1.0;
    }
};

using DllFloatEnvironment = DllTest;

TEST_F(DllFloatEnvironment, ResultsDoNotDependOnTheCallersSettings) {
    // Saved first, because it is put back after every probe run.
    const FloatEnvironment hostDefault = CurrentEnvironment();
    const struct {
        const char *Name;
        FloatEnvironment Environment;
    } cases[] = {
        {"53-bit precision, the Windows thread default", {0x027F, 0x1F80}},
        {"invalid, zero-divide and overflow unmasked", {0x1332, 0x1900}},
        {"rounding down, flush to zero", {0x077F, 0xBF80}},
    };
    // Levels 1..199 in channel 0 against 200 in channel 2: many tone curves,
    // some of which come out differently when the extended steps are rounded
    // to double.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        int differences = 0;
        for (int level = 1; level < 200; ++level) {
            // Channel 1 runs against channel 0, from 200 down to 2, so no channel of the reference
            // colour is ever zero and each level gives a new combination.
            const TPixelBytes mid{{static_cast<uint8_t>(level), static_cast<uint8_t>(201 - level), 200, 0}};
            CurveProbe reference(mid), probe(mid);
            // The reference runs under the host's normal settings, and only the probe runs under
            // the altered ones.
            ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &reference.Params, nullptr), TTR_OK);
            SetEnvironment(c.Environment);
            // The registers are read back, not taken from the table, because the processor may
            // hold reserved bits differently from what was loaded.
            const FloatEnvironment before = CurrentEnvironment();
            const int32_t status = dll_.TTRDoImageOperation(ioColorCorrection, &probe.Params, nullptr);
            const FloatEnvironment after = CurrentEnvironment();
            // The normal settings return before any check runs. A failed ASSERT leaves the
            // function at once, and test framework code running with unmasked exceptions could
            // trap.
            SetEnvironment(hostDefault);
            ASSERT_EQ(status, TTR_OK);
            EXPECT_EQ(after.X87, before.X87) << "the caller's x87 control word is given back";
            EXPECT_EQ(after.Sse, before.Sse) << "the caller's SSE controls and flags";
            // Differences are counted and checked once per case, so a failure prints one number
            // and not a message for every level.
            if (probe.Dest != reference.Dest) ++differences;
        }
        EXPECT_EQ(differences, 0);
    }
}

// The colour search's ratio table is built when the DLL is loaded, on the
// loading thread: a thread at 53-bit precision must get the same table. The
// sample's red/green ratio 0.58 puts the range's lower bound at 58. The
// probe's 23/40 × 100 is 57.5, which the extended quotient rounds to the even
// 58; a quotient rounded to double first lands below 57.5, at 57, and the
// probe would fall out of the layer.
TEST_F(DllFloatEnvironment, LoadingOnA53BitThreadBuildsTheSameSearch) {
    // The 64-bit setting comes first as the control: the probe must be found there too, or the
    // 53-bit result would say nothing.
    for (const uint16_t control : {uint16_t{0x037F}, uint16_t{0x027F}}) {
        SCOPED_TRACE(control == 0x027F ? "loaded at 53-bit precision" : "loaded at 64-bit precision");
        // The fixture's DLL has to be unloaded first. Loading a module that is already in the
        // process only raises its reference count and would not build the table again.
        TearDown();
        const FloatEnvironment hostDefault = CurrentEnvironment();
        // Only the x87 control word is changed; the SSE settings stay as they were.
        SetEnvironment(FloatEnvironment{control, hostDefault.Sse});
        module_ = LoadLibraryA("tintora.dll");
        // Restored straight after loading, so the fill below runs at the normal precision and only
        // the table built during loading can differ.
        SetEnvironment(hostDefault);
        ASSERT_NE(module_, nullptr);
        // The function is looked up by ordinal 1 in the module just loaded, since dll_ is not
        // refilled here. The step through void * avoids a compiler warning about casting between
        // unrelated function types.
        const auto fill = reinterpret_cast<decltype(&TTRDoImageOperation)>(
            reinterpret_cast<void *>(GetProcAddress(module_, MAKEINTRESOURCEA(1))));
        ASSERT_NE(fill, nullptr);

        HostImage image(2, 1);
        // In blue, green, red order: the sample's red over green is 29/50 = 0.58 and the probe's
        // is 23/40 = 0.575.
        const uint8_t sampleColour[3] = {50, 50, 29}, probeColour[3] = {50, 40, 23};
        std::memcpy(image.Pixel(0, 0), sampleColour, 3);
        std::memcpy(image.Pixel(1, 0), probeColour, 3);
        std::vector<uint8_t> dest(image.Bytes.size());
        // The sample covers only the first pixel, so the probe pixel can be filled only if the
        // search finds it.
        const TSampleArea sample{0, 0, 1, 1, nullptr, image.Info(), 0};
        TLayerOperationParams p{48, image.Info(), dest.data(), &sample, 1, nullptr, {}};
        p.Value.Color = TPixelBytes{{0, 255, 0, 0}};
        ASSERT_EQ(fill(ioLayerFill, &p, nullptr), TTR_OK);
        // The probe pixel starts at byte 3. Its source bytes there were 50 and 40, so 0 and 255
        // can come only from the green fill.
        EXPECT_EQ(int{dest[3]}, 0) << "the probe pixel is in the layer";
        EXPECT_EQ(int{dest[4]}, 255);
    }
}

}  // namespace
}  // namespace tintora::host
