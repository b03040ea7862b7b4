// The DLL's surface as a 32-bit host sees it: the export table, the record
// layout and what loading and unloading do.
#include <cstddef>
#include <cstring>
#include <string>

#include "DllHost.h"

namespace tintora::host {
namespace {

// Packs the four bytes of a pixel into one word, so a colour the DLL stored in a struct can be
// compared in a single check with the word that RawRecord::Get reads from the same place in a raw
// record. Both sides use memcpy, so the byte order is the same on each and needs no conversion.
uint32_t AsWord(const TPixelBytes &p) {
    uint32_t w;
    std::memcpy(&w, p.Bytes, 4);
    return w;
}

using DllExportTable = DllTest;

// Looks up each table entry twice, by ordinal and by plain name, and demands one non-null address.
// The null check is on the ordinal lookup alone; the equality check then carries it over to the
// name. A failure does not stop the loop, so one run lists every entry that is wrong.
TEST_F(DllExportTable, OrdinalsAndNamesReachTheSameFunctions) {
    for (const ExportEntry &e : kExportTable) {
        FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(e.Ordinal));
        FARPROC byName = GetProcAddress(module_, e.Name);
        EXPECT_NE(byOrdinal, nullptr) << e.Name;
        EXPECT_EQ(byOrdinal, byName) << e.Name << " at ordinal " << e.Ordinal;
        // The two stdcall spellings, Name@N and _Name@N, have to be absent. N is the size of the
        // arguments in bytes, so a function taking three 4-byte arguments would be Name@12.
        const std::string decorated = std::string(e.Name) + "@" + std::to_string(e.ArgumentBytes);
        EXPECT_EQ(GetProcAddress(module_, decorated.c_str()), nullptr) << decorated;
        EXPECT_EQ(GetProcAddress(module_, ("_" + decorated).c_str()), nullptr) << decorated;
    }
    // The ordinal just past the table must resolve to nothing, which catches an export added to
    // the end of the DLL without an entry in kExportTable.
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(kExportCount + 1)), nullptr);
}

// Walks the PE headers of the loaded module instead of asking GetProcAddress, so it also notices
// exports that the table does not mention. The module handle is the address the image is mapped
// at, and the addresses in the export directory are offsets from it, which is why base is added to
// each one before use.
TEST_F(DllExportTable, DirectoryHoldsExactlyTheTable) {
    const auto *base = reinterpret_cast<const uint8_t *>(module_);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    // IMAGE_NT_HEADERS32 fits only a 32-bit image; in a 64-bit one the data directories lie
    // elsewhere. The test therefore stops here on any other machine type, before it follows the
    // export entry.
    ASSERT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto *dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    EXPECT_EQ(dir->Base, 1u);
    // The function count covers gaps and exports without a name, while the name count does not.
    // Requiring both to equal kExportCount leaves no room for either.
    EXPECT_EQ(dir->NumberOfFunctions, static_cast<DWORD>(kExportCount));
    ASSERT_EQ(dir->NumberOfNames, static_cast<DWORD>(kExportCount));
    const auto *names = reinterpret_cast<const DWORD *>(base + dir->AddressOfNames);
    const auto *ordinals = reinterpret_cast<const WORD *>(base + dir->AddressOfNameOrdinals);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        const char *name = reinterpret_cast<const char *>(base + names[i]);
        // The ordinal array holds indexes into the function table, counted from 0, so Base is
        // added to get the public ordinal. With Base 1, index 14 is ordinal 15, which is then
        // looked up as kExportTable[14]. The lookup needs the table sorted by ordinal, from 1 and
        // without gaps. The names themselves come in the order of the name table, not in ordinal
        // order.
        const int ordinal = ordinals[i] + static_cast<int>(dir->Base);
        EXPECT_STREQ(name, kExportTable[ordinal - 1].Name) << "ordinal " << ordinal;
    }
}

TEST_F(DllExportTable, LibraryVersionIsTheBuildsVersion) {
    const char *version = dll_.TTRGetLibraryVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, TINTORA_VERSION_STRING);
}

// A stdcall function of one argument, reached by ordinal.
TEST_F(DllExportTable, StatusTextsThroughTheDll) {
    EXPECT_STREQ(dll_.TTRGetStatusText(TTR_NO_MEMORY), "out of memory");
    EXPECT_STREQ(dll_.TTRGetStatusText(-1), "unknown status");
}

// Offsets of the records as this host's compiler lays them out from
// tintora.h; the DLL reads the same bytes (RawRecordsMatchTheStructs).
TEST(DllRecordLayout, OffsetsSeenByA32BitHost) {
    struct Case {
        const char *Field;
        std::size_t Offset;
        std::size_t Expected;
    };
    // The numbers can be followed by adding up field sizes. TImageInfo takes 24 bytes, so a record
    // with a 4-byte size field and an image has its next field at 28. TPreviewParams holds a
    // second image, which moves the later fields by 24: DestBits goes from 28 to 52 and Gamma from
    // 88 to 112. The pointer size at the end of the list is what makes these sums hold for a
    // 32-bit build only.
    const Case cases[] = {
        {"sizeof TImageInfo", sizeof(TImageInfo), 24},
        {"TImageInfo.BytesPerPixel", offsetof(TImageInfo, BytesPerPixel), 16},
        {"TImageInfo.Bits", offsetof(TImageInfo, Bits), 20},
        {"sizeof TSampleArea", sizeof(TSampleArea), 48},
        {"TSampleArea.Region", offsetof(TSampleArea, Region), 16},
        {"TSampleArea.Image", offsetof(TSampleArea, Image), 20},
        {"TSampleArea.Tolerance", offsetof(TSampleArea, Tolerance), 44},
        {"sizeof TClipArea", sizeof(TClipArea), 20},
        {"TClipArea.Region", offsetof(TClipArea, Region), 16},
        {"sizeof TReferenceArea", sizeof(TReferenceArea), 28},
        {"TReferenceArea.Kind", offsetof(TReferenceArea, Kind), 20},
        {"sizeof TCorrectionParams", sizeof(TCorrectionParams), 96},
        {"TCorrectionParams.Image", offsetof(TCorrectionParams, Image), 4},
        {"TCorrectionParams.DestBits", offsetof(TCorrectionParams, DestBits), 28},
        {"TCorrectionParams.AutoDetect", offsetof(TCorrectionParams, AutoDetect), 32},
        {"TCorrectionParams.Areas", offsetof(TCorrectionParams, Areas), 36},
        {"TCorrectionParams.AreaCount", offsetof(TCorrectionParams, AreaCount), 40},
        {"TCorrectionParams.WhiteMode", offsetof(TCorrectionParams, WhiteMode), 44},
        {"TCorrectionParams.BlackMode", offsetof(TCorrectionParams, BlackMode), 48},
        {"TCorrectionParams.WhiteTarget", offsetof(TCorrectionParams, WhiteTarget), 52},
        {"TCorrectionParams.BlackTarget", offsetof(TCorrectionParams, BlackTarget), 56},
        {"TCorrectionParams.WhiteTargetMode", offsetof(TCorrectionParams, WhiteTargetMode), 60},
        {"TCorrectionParams.BlackTargetMode", offsetof(TCorrectionParams, BlackTargetMode), 64},
        {"TCorrectionParams.MidTarget", offsetof(TCorrectionParams, MidTarget), 68},
        {"TCorrectionParams.MidTargetMode", offsetof(TCorrectionParams, MidTargetMode), 72},
        {"TCorrectionParams.Samples", offsetof(TCorrectionParams, Samples), 76},
        {"TCorrectionParams.SampleCount", offsetof(TCorrectionParams, SampleCount), 80},
        {"TCorrectionParams.Area", offsetof(TCorrectionParams, Area), 84},
        {"TCorrectionParams.Gamma", offsetof(TCorrectionParams, Gamma), 88},
        {"sizeof TPreviewParams", sizeof(TPreviewParams), 120},
        {"TPreviewParams.AnalysisImage", offsetof(TPreviewParams, AnalysisImage), 4},
        {"TPreviewParams.Image", offsetof(TPreviewParams, Image), 28},
        {"TPreviewParams.DestBits", offsetof(TPreviewParams, DestBits), 52},
        {"TPreviewParams.AutoDetect", offsetof(TPreviewParams, AutoDetect), 56},
        {"TPreviewParams.MidTargetMode", offsetof(TPreviewParams, MidTargetMode), 96},
        {"TPreviewParams.Samples", offsetof(TPreviewParams, Samples), 100},
        {"TPreviewParams.SampleCount", offsetof(TPreviewParams, SampleCount), 104},
        {"TPreviewParams.Area", offsetof(TPreviewParams, Area), 108},
        {"TPreviewParams.Gamma", offsetof(TPreviewParams, Gamma), 112},
        {"sizeof TLayerOperationParams", sizeof(TLayerOperationParams), 48},
        {"TLayerOperationParams.DestBits", offsetof(TLayerOperationParams, DestBits), 28},
        {"TLayerOperationParams.Samples", offsetof(TLayerOperationParams, Samples), 32},
        {"TLayerOperationParams.SampleCount", offsetof(TLayerOperationParams, SampleCount), 36},
        {"TLayerOperationParams.Area", offsetof(TLayerOperationParams, Area), 40},
        {"TLayerOperationParams.Value", offsetof(TLayerOperationParams, Value), 44},
        {"sizeof TReferencePixelParams", sizeof(TReferencePixelParams), 44},
        {"TReferencePixelParams.Rect", offsetof(TReferencePixelParams, Rect), 28},
        {"TReferencePixelParams.Mode", offsetof(TReferencePixelParams, Mode), 32},
        {"TReferencePixelParams.White", offsetof(TReferencePixelParams, White), 36},
        {"TReferencePixelParams.Result", offsetof(TReferencePixelParams, Result), 40},
        {"sizeof TRepeatParams", sizeof(TRepeatParams), 36},
        {"TRepeatParams.DestBits", offsetof(TRepeatParams, DestBits), 28},
        {"TRepeatParams.Area", offsetof(TRepeatParams, Area), 32},
        {"sizeof TAreaColorParams", sizeof(TAreaColorParams), 36},
        {"TAreaColorParams.Rect", offsetof(TAreaColorParams, Rect), 28},
        {"TAreaColorParams.Result", offsetof(TAreaColorParams, Result), 32},
        {"sizeof TAreasColorParams", sizeof(TAreasColorParams), 40},
        {"TAreasColorParams.Areas", offsetof(TAreasColorParams, Areas), 28},
        {"TAreasColorParams.AreaCount", offsetof(TAreasColorParams, AreaCount), 32},
        {"TAreasColorParams.Result", offsetof(TAreasColorParams, Result), 36},
        {"sizeof TCorrectionPoints", sizeof(TCorrectionPoints), 26},
        {"sizeof TCurveSetting", sizeof(TCurveSetting), 8},
        {"sizeof TColorRange", sizeof(TColorRange), 12},
        {"sizeof void *", sizeof(void *), 4},
    };
    for (const Case &c : cases) EXPECT_EQ(c.Offset, c.Expected) << c.Field;
}

// A record written byte by byte at the documented offsets, as a host in
// another language would build it.
class RawRecord {
public:
    // Fills the record with 0xCD rather than zero, so a field that a test leaves out holds a
    // conspicuous value instead of a plausible null or 0. A result field starts out as 0xCDCDCDCD,
    // which shows whether the DLL wrote to the expected offset.
    explicit RawRecord(std::size_t size) : bytes_(size, 0xCD) {}
    // Copies exactly sizeof(T) bytes, so the type decides how much of the record is written.
    // Callers name int32_t or uint32_t explicitly where the width must be 4 whatever the type of
    // the argument. There is no bounds check: offset plus the size of the value must stay within
    // the size given to the constructor.
    template <typename T>
    void Put(std::size_t offset, T value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }
    // Writes the six 4-byte fields of an image description one at a time, 24 bytes from offset on,
    // so the raw record does not depend on the struct's own layout. Bits is a pointer, and the
    // caller's pixel buffer must outlive the DLL call.
    void PutImage(std::size_t offset, const TImageInfo &image) {
        Put(offset + 0, image.Width);
        Put(offset + 4, image.Height);
        Put(offset + 8, image.RowStride);
        Put(offset + 12, image.Orientation);
        Put(offset + 16, image.BytesPerPixel);
        Put(offset + 20, image.Bits);
    }
    template <typename T>
    T Get(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    void *Data() { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

using DllRawRecords = DllTest;

TEST_F(DllRawRecords, MeasuringRecordsMatchTheStructs) {
    HostImage image(9, 7, 4, 1);
    image.FillPattern(3, 0, 255);
    const TRect rect{2, 1, 7, 6};

    TAreaColorParams area{36, image.Info(), &rect, {{0, 0, 0, 0}}};
    ASSERT_EQ(dll_.TTRExtractImageColor(&area), TTR_OK);
    RawRecord rawArea(36);
    rawArea.Put<uint32_t>(0, 36);
    rawArea.PutImage(4, image.Info());
    rawArea.Put(28, &rect);
    ASSERT_EQ(dll_.TTRExtractImageColor(static_cast<TAreaColorParams *>(rawArea.Data())), TTR_OK);
    EXPECT_EQ(rawArea.Get<uint32_t>(32), AsWord(area.Result));

    TReferencePixelParams pick{44, image.Info(), &rect, 1, 1, {{0, 0, 0, 0}}};
    ASSERT_EQ(dll_.TTRDoImageOperation(ioReferencePixel, &pick, nullptr), TTR_OK);
    RawRecord rawPick(44);
    rawPick.PutImage(4, image.Info());
    rawPick.Put(28, &rect);
    rawPick.Put<int32_t>(32, 1);
    rawPick.Put<int32_t>(36, 1);
    ASSERT_EQ(dll_.TTRDoImageOperation(ioReferencePixel, rawPick.Data(), nullptr), TTR_OK);
    EXPECT_EQ(rawPick.Get<uint32_t>(40), AsWord(pick.Result));

    const TReferenceArea areas[2] = {{1, 1, 4, 4, 0, 3, 0}, {5, 2, 9, 7, 0, 3, 0}};
    TAreasColorParams regions{40, image.Info(), areas, 2, {{0, 0, 0, 0}}};
    ASSERT_EQ(dll_.TTRExtractImageRegionsColor(&regions), TTR_OK);
    RawRecord rawRegions(40);
    rawRegions.PutImage(4, image.Info());
    rawRegions.Put(28, &areas[0]);
    rawRegions.Put<int32_t>(32, 2);
    ASSERT_EQ(dll_.TTRExtractImageRegionsColor(static_cast<TAreasColorParams *>(rawRegions.Data())), TTR_OK);
    EXPECT_EQ(rawRegions.Get<uint32_t>(36), AsWord(regions.Result));
}

TEST_F(DllRawRecords, CorrectionRecordsMatchTheStructs) {
    HostImage image(8, 6);
    std::vector<uint8_t> byStruct(image.Bytes.size()), byBytes(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, byStruct.data());
    const TClipArea area{1, 1, 6, 5, nullptr};
    p.Area = &area;
    p.Gamma = 1.4;
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);

    RawRecord raw(96);
    raw.PutImage(4, p.Image);
    raw.Put<void *>(28, byBytes.data());
    raw.Put<int32_t>(32, p.AutoDetect);
    raw.Put<const void *>(36, nullptr);
    raw.Put<int32_t>(40, 0);
    raw.Put<int32_t>(44, p.WhiteMode);
    raw.Put<int32_t>(48, p.BlackMode);
    raw.Put(52, p.WhiteTarget);
    raw.Put(56, p.BlackTarget);
    raw.Put<int32_t>(60, p.WhiteTargetMode);
    raw.Put<int32_t>(64, p.BlackTargetMode);
    raw.Put<uint32_t>(68, 0);
    raw.Put<int32_t>(72, 0);
    raw.Put<const void *>(76, nullptr);
    raw.Put<int32_t>(80, 0);
    raw.Put<const void *>(84, &area);
    raw.Put<double>(88, 1.4);
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, raw.Data(), nullptr), TTR_OK);
    EXPECT_EQ(byBytes, byStruct);

    // The preview record: the processed image at 28, its destination at 52
    // and Gamma at 112.
    std::vector<uint8_t> previewStruct(image.Bytes.size()), previewBytes(image.Bytes.size());
    TPreviewParams preview{};
    preview.Size = 120;
    preview.AnalysisImage = p.Image;
    preview.Image = p.Image;
    preview.DestBits = previewStruct.data();
    preview.AutoDetect = p.AutoDetect;
    preview.WhiteMode = p.WhiteMode;
    preview.BlackMode = p.BlackMode;
    preview.WhiteTarget = p.WhiteTarget;
    preview.BlackTarget = p.BlackTarget;
    preview.WhiteTargetMode = p.WhiteTargetMode;
    preview.BlackTargetMode = p.BlackTargetMode;
    preview.Gamma = 0.7;
    ASSERT_EQ(dll_.TTRDoImageOperationPreview(ioColorCorrection, &preview), TTR_OK);
    RawRecord rawPreview(120);
    rawPreview.PutImage(4, p.Image);
    rawPreview.PutImage(28, p.Image);
    rawPreview.Put<void *>(52, previewBytes.data());
    rawPreview.Put<int32_t>(56, p.AutoDetect);
    rawPreview.Put<const void *>(60, nullptr);
    rawPreview.Put<int32_t>(64, 0);
    rawPreview.Put<int32_t>(68, p.WhiteMode);
    rawPreview.Put<int32_t>(72, p.BlackMode);
    rawPreview.Put(76, p.WhiteTarget);
    rawPreview.Put(80, p.BlackTarget);
    rawPreview.Put<int32_t>(84, p.WhiteTargetMode);
    rawPreview.Put<int32_t>(88, p.BlackTargetMode);
    rawPreview.Put<uint32_t>(92, 0);
    rawPreview.Put<int32_t>(96, 0);
    rawPreview.Put<const void *>(100, nullptr);
    rawPreview.Put<int32_t>(104, 0);
    rawPreview.Put<const void *>(108, nullptr);
    rawPreview.Put<double>(112, 0.7);
    ASSERT_EQ(dll_.TTRDoImageOperationPreview(ioColorCorrection,
                                              static_cast<const TPreviewParams *>(rawPreview.Data())),
              TTR_OK);
    EXPECT_EQ(previewBytes, previewStruct);

    // The repetition record: Area at 32.
    std::vector<uint8_t> repeatStruct(image.Bytes.size()), repeatBytes(image.Bytes.size());
    const TRepeatParams repeat{36, p.Image, repeatStruct.data(), &area};
    ASSERT_EQ(dll_.TTRDoRepeatedImageOperation(ioColorCorrection, &repeat, nullptr), TTR_OK);
    RawRecord rawRepeat(36);
    rawRepeat.PutImage(4, p.Image);
    rawRepeat.Put<void *>(28, repeatBytes.data());
    rawRepeat.Put<const void *>(32, &area);
    ASSERT_EQ(dll_.TTRDoRepeatedImageOperation(ioColorCorrection,
                                               static_cast<const TRepeatParams *>(rawRepeat.Data()), nullptr),
              TTR_OK);
    EXPECT_EQ(repeatBytes, repeatStruct);
}

// Calls TTRDoImageOperation the way a host whose stack is only 4-byte
// aligned does (the 32-bit Windows convention): the stack pointer at the
// call is `misalign` bytes off a 16-byte boundary, the arguments are pushed
// right to left and the callee removes them.
int32_t CallWithStackOffset(decltype(&TTRDoImageOperation) fn, uint32_t kind, void *params,
                            uint32_t misalign) {
    // The assembly reads this struct by byte offset: Function at 0, Kind at 4, Params at 8,
    // Progress at 12 and Pad at 16. Reordering the fields or building with 8-byte pointers would
    // break it. Pad comes from the 12 bytes of arguments pushed after it: for misalign 4 it is 16
    // % 16 = 0, and 12 bytes below a boundary is 4 above the next one. For misalign 0 it is 4, and
    // 4 + 12 = 16 lands on a boundary.
    struct {
        void *Function;
        uint32_t Kind;
        void *Params;
        void *Progress;
        uint32_t Pad;
    } call{reinterpret_cast<void *>(fn), kind, params, nullptr, (20 - misalign) % 16};
    int32_t result;
    // The old stack pointer is kept in edi, which the callee has to preserve, and is put back
    // afterwards to undo the alignment and the padding. The arguments are read through esi because
    // esp moves with each push. The result arrives in eax, and the other registers a callee may
    // change are listed as clobbered.
    __asm__ __volatile__(
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "subl 16(%%esi), %%esp\n\t"
        "pushl 12(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "pushl 4(%%esi)\n\t"
        "call *(%%esi)\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(result)
        : "S"(&call)
        : "ecx", "edx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
          "xmm7");
    return result;
}

using DllCallingConvention = DllTest;

TEST_F(DllCallingConvention, StdcallFromAnyStackAlignment) {
    HostImage image(16, 8);
    std::vector<uint8_t> expected(image.Bytes.size());
    TCorrectionParams p = StretchCorrection(image, expected.data());
    p.Gamma = 1.7;
    ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
    for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
        std::vector<uint8_t> dest(image.Bytes.size());
        p.DestBits = dest.data();
        EXPECT_EQ(CallWithStackOffset(dll_.TTRDoImageOperation, ioColorCorrection, &p, misalign), TTR_OK)
            << "stack " << misalign << " bytes off";
        EXPECT_EQ(dest, expected) << "stack " << misalign << " bytes off";
        EXPECT_EQ(CallWithStackOffset(dll_.TTRDoImageOperation, 7, &p, misalign), TTR_BAD_ARGUMENT);
    }
}

using DllLifecycle = DllTest;

TEST_F(DllLifecycle, EveryLoadStartsEmptyAndUnloadDropsTheState) {
    for (int round = 0; round < 2; ++round) {
        for (uint32_t kind = 0; kind <= 6; ++kind)
            EXPECT_EQ(dll_.TTRIsRepeatedOperationAvailable(kind), 0) << "round " << round << " kind " << kind;
        EXPECT_EQ(dll_.TTRGetLastProcessing(0, nullptr, 0), 0);
        EXPECT_EQ(dll_.TTRApplyPresetCorrection(nullptr), TTR_NO_PRESET);
        TCurveSetting curve{0, 9.0f};
        dll_.TTRGetCurve(&curve);
        EXPECT_EQ(curve.CurveType, static_cast<uint32_t>(ctBezier));
        EXPECT_EQ(curve.Param, 0.0f);

        HostImage image(6, 4);
        std::vector<uint8_t> dest(image.Bytes.size());
        TCorrectionParams p = StretchCorrection(image, dest.data());
        ASSERT_EQ(dll_.TTRDoImageOperation(ioColorCorrection, &p, nullptr), TTR_OK);
        EXPECT_EQ(dll_.TTRIsRepeatedOperationAvailable(0), -1);
        for (uint32_t kind = 1; kind <= 5; ++kind) EXPECT_EQ(dll_.TTRIsRepeatedOperationAvailable(kind), 0);
        EXPECT_EQ(dll_.TTRGetLastProcessing(0, nullptr, 0), 1062);
        const TCurveSetting circle{ctCircle, 12.5f};
        dll_.TTRSetCurve(&circle);
        Reload();
    }
}

}  // namespace
}  // namespace tintora::host
