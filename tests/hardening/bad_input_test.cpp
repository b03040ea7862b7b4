// What the library does with input outside what its records describe: one
// case per row of the README's "Bad input" table, under the same name, and a
// check that the table and the cases name the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hardening/HardeningCalls.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/RepeatUnit.h"
#include "repeat/TestFiles.h"
#include "support/BuiltInEngine.h"
#include "support/Requests.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tintora {
namespace {

using test::Bytes;
using test::RepeatObjects;
using test::Scene;

// A gradient picture with a dark and a bright corner; pixel (x, y) gets
// distinct levels so that every table entry used can be seen.
struct Picture {
    test::TestImage Image;
    Bytes Dest;
    // Every channel is a gradient in x and y. In the default 8 x 6 size the third byte of the last
    // pixel wraps: 30 + 12 * 7 + 30 * 5 = 264 is stored as 8. No byte of that default picture
    // comes out as 0xEE, so a plain copy of the source can never be mistaken for an unwritten
    // destination.
    explicit Picture(int32_t width = 8, int32_t height = 6, int32_t bpp = 3, int32_t orientation = 0)
        : Image(width, height, bpp, orientation) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                Image.Set(
                    x, y,
                    TPixelBytes{
                        {static_cast<uint8_t>(20 + 25 * x + 3 * y), static_cast<uint8_t>(40 + 20 * x + 9 * y),
                         static_cast<uint8_t>(30 + 12 * x + 30 * y), static_cast<uint8_t>(7 * x + y)}});
        // 0xEE marks a destination byte that no call has written yet; DestUntouched and several
        // cases look for that value.
        Dest.assign(Image.Bytes.size(), 0xEE);
    }
    TImageInfo Info() { return Image.Info(); }
    // Needed before each run on a picture that is used more than once, or the bytes of the earlier
    // run would count as written by the next one.
    void ResetDest() { std::fill(Dest.begin(), Dest.end(), uint8_t{0xEE}); }
    bool DestUntouched() const {
        return std::all_of(Dest.begin(), Dest.end(), [](uint8_t b) { return b == 0xEE; });
    }
};

// The stretch with a middle target for the colour reference areas.
TCorrectionParams Correction(const TImageInfo &image, void *dest) {
    TCorrectionParams p = test::StretchParams(image, dest);
    // The grey target stands ready in every record made here, so a case that wants a middle point
    // only has to add a reference area.
    p.MidTarget = TPixelBytes{{128, 128, 128, 128}};
    p.MidTargetMode = 1;
    return p;
}

// Runs a colour correction of the picture with the record changed by edit.
Bytes Corrected(Picture &picture, const std::function<void(TCorrectionParams &)> &edit = {},
                int32_t *status = nullptr) {
    // Resetting on every call makes the result independent of what ran before, so two calls on one
    // picture can stand as the two arguments of an EXPECT_EQ, whose evaluation order is not fixed.
    picture.ResetDest();
    TCorrectionParams p = Correction(picture.Info(), picture.Dest.data());
    // The edit comes after the defaults, so it can override any field. An empty std::function
    // would throw when called, hence the test.
    if (edit) edit(p);
    const int32_t s = TTRDoImageOperation(ioColorCorrection, &p, nullptr);
    if (status != nullptr) *status = s;
    // The success check is made even when the caller asks for the status, so this helper suits
    // only input that the library accepts. It has to be EXPECT, as ASSERT cannot be used in a
    // function that returns a value. The bytes are returned as a copy and survive the next run on
    // the same picture.
    EXPECT_EQ(s, TTR_OK);
    return picture.Dest;
}

// Call names the export and kind in words, so that a failed expectation in ExpectAll tells which
// of the many calls answered differently.
struct Outcome {
    std::string Call;
    int32_t Status;
};

// The status of every call that processes or measures an image, given that
// image and destination: operations 0..5, both previews and repetitions 0..5,
// and unless only the calls that write a destination are asked for, kind 6
// and both extractions. The samples are good ones from the scene.
std::vector<Outcome> EveryImageCall(Scene &scene, const TImageInfo &image, void *dest,
                                    bool writersOnly = false) {
    // Apart from the image and the destination the records are made to be acceptable, so a refusal
    // can be put down to those two. The repetitions work from the repeat objects that the fixture
    // filled, and have no samples of their own.
    std::vector<Outcome> out;
    TCorrectionParams c = Correction(image, dest);
    // Kinds 0 and 1 share this record, and kind 1 is refused without samples (see the "SampleCount
    // 0" case), which would hide the status being looked for.
    c.Samples = scene.Samples;
    c.SampleCount = 2;
    for (uint32_t kind = 0; kind < 2; ++kind)
        out.push_back({"operation " + std::to_string(kind), TTRDoImageOperation(kind, &c, nullptr)});
    for (uint32_t kind = 2; kind < 6; ++kind) {
        TLayerOperationParams p{48, image, dest, scene.Samples, 2, nullptr, {}};
        // Kind 5 reads a pass count here and refuses one below 1 with status 2, so a zeroed value
        // would fail for the wrong reason.
        p.Value.Passes = 1;
        out.push_back({"operation " + std::to_string(kind), TTRDoImageOperation(kind, &p, nullptr)});
    }
    const TPreviewParams preview = test::PreviewOf(c);
    for (uint32_t kind = 0; kind < 2; ++kind)
        out.push_back({"preview " + std::to_string(kind), TTRDoImageOperationPreview(kind, &preview)});
    const TRepeatParams repeat{36, image, dest, nullptr};
    for (uint32_t kind = 0; kind < 6; ++kind)
        out.push_back(
            {"repetition " + std::to_string(kind), TTRDoRepeatedImageOperation(kind, &repeat, nullptr)});
    // The three calls below have no destination field in their records, so a nil destination
    // cannot be what refuses them.
    if (writersOnly) return out;
    TReferencePixelParams r{44, image, nullptr, 1, 1, {}};
    out.push_back({"operation 6", TTRDoImageOperation(ioReferencePixel, &r, nullptr)});
    // A nil rectangle stands for the whole image, as the case of coordinates at the int32 limits
    // confirms.
    TAreaColorParams mean{36, image, nullptr, {}};
    out.push_back({"mean colour", TTRExtractImageColor(&mean)});
    TAreasColorParams areas{40, image, nullptr, 0, {}};
    out.push_back({"areas colour", TTRExtractImageRegionsColor(&areas)});
    return out;
}

void ExpectAll(const std::vector<Outcome> &outcomes, int32_t status) {
    for (const Outcome &o : outcomes) EXPECT_EQ(o.Status, status) << o.Call;
}

// A colour fill of kind 3 of the picture by one sample; the destination.
Bytes Filled(Picture &picture, const TSampleArea &sample, int32_t *status = nullptr) {
    // The bytes are returned whatever the status was. A caller that cares whether the fill was
    // accepted has to pass status, since nothing is expected here.
    picture.ResetDest();
    TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), &sample, 1, nullptr, {}};
    p.Value.Color = TPixelBytes{{1, 2, 3, 4}};
    const int32_t s = TTRDoImageOperation(ioLayerFill, &p, nullptr);
    if (status != nullptr) *status = s;
    return picture.Dest;
}

// The colour range a single sample makes, as its fill stores it.
TColorRange RangeOf(Picture &picture, const TSampleArea &sample) {
    // The range is not returned by any call, so it is read back from the repeat object that the
    // fill stores. This replaces the object of kind 3: a snapshot of RepeatObjects taken before
    // RangeOf will no longer match afterwards.
    int32_t status = -1;
    Filled(picture, sample, &status);
    EXPECT_EQ(status, TTR_OK);
    const Bytes block = RepeatObjects()[ioLayerFill];
    TColorRange range{};
    // A fill by one sample gives a block of 24 bytes: 4 for the kind, 4 for the colour, 4 for the
    // range count and 12 for the one range, which therefore starts at offset 12.
    if (block.size() == 24) std::memcpy(&range, block.data() + 12, 12);
    return range;
}

// All six bounds at zero is the range that comes from a sample contributing no pixel, for instance
// one with an empty rectangle or without a buffer. The call still succeeds in those cases, so the
// range is the only place where it shows.
bool BlackOnly(const TColorRange &r) {
    return r.LowRG == 0 && r.HighRG == 0 && r.LowBG == 0 && r.HighBG == 0 && r.LowMax == 0 && r.HighMax == 0;
}

// The width written is that of T, which is why callers spell out int32_t{0} or uint16_t. Copying
// with memcpy allows unaligned offsets such as 13 or 1049. The offset is not checked: at plus the
// size of T must lie within the bytes.
template <typename T>
void Put(Bytes &bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A file or block of a kind as the library writes it, from the scene.
Bytes SavedFile(uint32_t kind) {
    // The object of this kind must already hold a processing. The cases rely on this layout of the
    // file: the magic at the front, the kind at offset 13 and the body from offset 17 on.
    test::TempDir dir;
    const std::string file = dir.File("f");
    EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
    return test::ReadFileBytes(file);
}

// The kind is passed by reference so that a case can set it to 77, a value no export reports, and
// see afterwards whether the library wrote it.
int32_t LoadFileBytes(const Bytes &bytes, uint32_t &kind) {
    test::TempDir dir;
    const std::string file = dir.File("f");
    test::WriteFileBytes(file, bytes);
    return TTRLoadLastProcessing(file.c_str(), &kind);
}

// A preset has to be loaded first. Without one the export answers 8, before the bitmap is judged.
int32_t ApplyToBitmap(std::vector<uint8_t> &bitmap) {
    return test::ApplyPresetTo(bitmap);
}

// An ASSERT that fails in here leaves only this helper; the case that called it goes on without
// the preset.
void LoadScenePreset(uint32_t kind) {
    test::TempDir dir;
    const std::string file = dir.File("preset");
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
    ASSERT_EQ(TTRSetPresetFile(file.c_str()), TTR_OK);
}

// Input is compared with the README cell as a whole string, so the typographic signs in it, such
// as × and −, must be the same characters in both places.
struct Case {
    const char *Input;  // the README row
    std::function<void(Scene &)> Check;
};

// The order matters as well: it has to be that of the README's rows, because the two lists are
// compared element by element. The checks capture nothing and get their state from the scene and
// the library, so the list can be built once and shared by both tests.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"nil parameter record",
         [](Scene &) {
             // A refused call must not replace what an earlier operation stored, so most cases
             // compare all six objects with a snapshot taken beforehand.
             const auto before = RepeatObjects();
             // Kind 6 picks a reference pixel and stores nothing, so it takes part here but not in
             // the loop over repetitions below.
             for (uint32_t kind = 0; kind <= 6; ++kind)
                 EXPECT_EQ(TTRDoImageOperation(kind, nullptr, nullptr), 1);
             for (uint32_t kind = 0; kind < 6; ++kind)
                 EXPECT_EQ(TTRDoRepeatedImageOperation(kind, nullptr, nullptr), 1);
             EXPECT_EQ(TTRDoImageOperationPreview(0, nullptr), 1);
             EXPECT_EQ(TTRDoImageOperationPreview(1, nullptr), 1);
             EXPECT_EQ(TTRExtractImageColor(nullptr), 1);
             EXPECT_EQ(TTRExtractImageRegionsColor(nullptr), 1);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"nil Image.Bits",
         [](Scene &scene) {
             Picture picture;
             TImageInfo image = picture.Info();
             // Only the copy of the record is changed; the picture and its destination stay good,
             // so a write in spite of the refusal would show.
             image.Bits = nullptr;
             const auto before = RepeatObjects();
             ExpectAll(EveryImageCall(scene, image, picture.Dest.data()), 1);
             EXPECT_TRUE(picture.DestUntouched());
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"nil DestBits",
         [](Scene &scene) {
             Picture picture;
             const Bytes source = picture.Image.Bytes;
             const auto before = RepeatObjects();
             // The source is compared afterwards as well, since a nil destination must not be
             // taken as a request to work in place.
             ExpectAll(EveryImageCall(scene, picture.Info(), nullptr, true), 1);
             EXPECT_EQ(picture.Image.Bytes, source);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"nil Samples with a non-zero SampleCount",
         [](Scene &) {
             Picture picture;
             const auto before = RepeatObjects();
             TCorrectionParams c = Correction(picture.Info(), picture.Dest.data());
             // The count alone is set and Samples stays nil. The answer is 2, the one a negative
             // count gets, while good samples with a count of 0 make this operation answer 1.
             c.SampleCount = 2;
             EXPECT_EQ(TTRDoImageOperation(ioLayerCorrection, &c, nullptr), 2);
             const TPreviewParams preview = test::PreviewOf(c);
             EXPECT_EQ(TTRDoImageOperationPreview(ioLayerCorrection, &preview), 2);
             for (uint32_t kind = 2; kind < 6; ++kind) {
                 TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), nullptr, 3, nullptr, {}};
                 p.Value.Passes = 1;
                 EXPECT_EQ(TTRDoImageOperation(kind, &p, nullptr), 2) << kind;
             }
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"nil Areas with a non-zero AreaCount",
         [](Scene &) {
             Picture picture;
             const Bytes plain = Corrected(picture);
             // A count without a pointer counts as no areas at all, so the picture must come out
             // exactly as it does from the unedited record.
             EXPECT_EQ(Corrected(picture, [](TCorrectionParams &p) { p.AreaCount = 3; }), plain);
             // The result starts as nines so that the zeros expected below can only have been
             // written by the call.
             TAreasColorParams r{40, picture.Info(), nullptr, 5, {{9, 9, 9, 9}}};
             EXPECT_EQ(TTRExtractImageRegionsColor(&r), 0);
             EXPECT_EQ(std::memcmp(r.Result.Bytes, "\0\0\0\0", 4), 0);
         }},
        {"nil file name",
         [](Scene &) {
             uint32_t kind = 77;
             // Saving and loading report a bad name differently, 5 against 6, and the kind must
             // keep its 77 as no header was read.
             EXPECT_EQ(TTRSaveLastProcessing(nullptr, 0), 5);
             EXPECT_EQ(TTRLoadLastProcessing(nullptr, &kind), 6);
             EXPECT_EQ(kind, 77u);
             EXPECT_EQ(TTRSetPresetFile(nullptr), 6);
         }},
        {"nil Kind pointer",
         [](Scene &) {
             const Bytes block = RepeatObjects()[3];
             // The kind to store is taken from the first four bytes of the block, so the pointer
             // only receives a copy and may be nil. An accepted block is answered with 12 here and
             // a refused one with 0.
             EXPECT_EQ(TTRSetLastProcessing(nullptr, block.data(), static_cast<int32_t>(block.size())), 12);
             EXPECT_EQ(TTRIsRepeatedOperationAvailable(3), -1);
             const Bytes file = SavedFile(1);
             test::TempDir dir;
             test::WriteFileBytes(dir.File("f"), file);
             // LoadFileBytes cannot serve here, as it always passes the address of a kind.
             EXPECT_EQ(TTRLoadLastProcessing(dir.File("f").c_str(), nullptr), 0);
         }},
        {"nil bitmap handle",
         [](Scene &) {
             // This has to come before the preset is loaded. With no preset the answer is 8 even
             // for a nil handle; once there is one, the handle itself is judged and the answer
             // becomes 1.
             EXPECT_EQ(TTRApplyPresetCorrection(nullptr), 8) << "no preset yet";
             LoadScenePreset(0);
             EXPECT_EQ(TTRApplyPresetCorrection(nullptr), 1);
         }},
        {"nil TCurveSetting",
         [](Scene &) {
             const TCurveSetting set{ctOrvel, 0.25f};
             TTRSetCurve(&set);
             // A nil setting must leave the chosen family and parameter in force rather than
             // restore a default, which the byte comparison below would show.
             TTRSetCurve(nullptr);
             TTRGetCurve(nullptr);
             TCurveSetting got{};
             TTRGetCurve(&got);
             EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
         }},
        {"BytesPerPixel other than 3 or 4",
         [](Scene &scene) {
             for (int32_t bpp : {0, 1, 2, 5, -3}) {
                 SCOPED_TRACE(bpp);
                 Picture picture(8, 6, 4);
                 const Bytes source = picture.Image.Bytes;
                 TImageInfo image = picture.Info();
                 // The buffer really has four bytes per pixel and only the record says otherwise.
                 // With 5 a row of 8 pixels would take 40 bytes where 32 are meant for it, so the
                 // refusal must come before any pixel is read.
                 image.BytesPerPixel = bpp;
                 const auto before = RepeatObjects();
                 ExpectAll(EveryImageCall(scene, image, picture.Dest.data()), 1);
                 EXPECT_TRUE(picture.DestUntouched());
                 EXPECT_EQ(picture.Image.Bytes, source);
                 EXPECT_EQ(RepeatObjects(), before);
             }
         }},
        {"Width or Height zero or negative",
         [](Scene &scene) {
             // Each pair spoils one dimension and keeps the other good, so width and height are
             // each tried at zero and below it.
             for (auto [w, h] : {std::pair{0, 6}, std::pair{8, 0}, std::pair{-8, 6}, std::pair{8, -1}}) {
                 SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
                 Picture picture;
                 TImageInfo image = picture.Info();
                 image.Width = w;
                 image.Height = h;
                 const auto before = RepeatObjects();
                 ExpectAll(EveryImageCall(scene, image, picture.Dest.data()), 1);
                 EXPECT_TRUE(picture.DestUntouched());
                 EXPECT_EQ(RepeatObjects(), before);
             }
         }},
        {"Width × BytesPerPixel above 2^31 − 1",
         [](Scene &scene) {
             // The buffer is a single row of one pixel: nothing may be read.
             Picture picture(1, 1, 4);
             TImageInfo image = picture.Info();
             // 0x20000000 pixels of 4 bytes make 2147483648 bytes, one more than an int32 can
             // hold. Worked out in 32 bits the row length would turn negative.
             image.Width = 0x20000000;
             ExpectAll(EveryImageCall(scene, image, picture.Dest.data()), 1);
             EXPECT_TRUE(picture.DestUntouched());
         }},
        {"Orientation other than 0 or 1",
         [](Scene &) {
             // Only the first stored row exists: every row is read from and
             // written to it, so the rows past it stay as they were.
             for (int32_t orientation : {2, -1}) {
                 Picture picture(8, 6, 3, orientation);
                 // The 96 added bytes are four more rows of 24. They give a stray write somewhere
                 // to land where it can be seen. Growing the vector may move it, which does no
                 // harm because Corrected asks for the image record afresh.
                 picture.Image.Bytes.resize(picture.Image.Bytes.size() + 96, 0x33);
                 picture.Dest.assign(picture.Image.Bytes.size(), 0xEE);
                 Corrected(picture);
                 EXPECT_TRUE(std::all_of(picture.Dest.begin() + 24, picture.Dest.end(),
                                         [](uint8_t b) { return b == 0xEE; }));
                 // Without this check a call that wrote nothing at all would pass the one above.
                 EXPECT_FALSE(std::all_of(picture.Dest.begin(), picture.Dest.begin() + 24,
                                          [](uint8_t b) { return b == 0xEE; }));
             }
         }},
        {"RowStride 0 or shorter than a row, with worker threads",
         [](Scene &) {
             // Rows that share bytes, corrected in place: an engine of four
             // threads leaves the bytes of the built-in engine's one.
             constexpr int32_t width = 2048, height = 16, rowBytes = width * 3;
             // The three strides lay all rows on one another, let each row overlap half of the
             // next, and run backwards with an overlap of a single byte.
             for (const int32_t stride : {0, rowBytes / 2, -(rowBytes - 1)}) {
                 SCOPED_TRACE("RowStride " + std::to_string(stride));
                 const int64_t apart = stride < 0 ? -int64_t{stride} : stride;
                 // The buffer ends exactly with the row farthest away. For a stride of 3072 that
                 // is 3072 * 15 + 6144 = 52224 bytes.
                 Bytes start(static_cast<size_t>(apart * (height - 1) + rowBytes));
                 for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i * 7 % 230 + 10);
                 // With a negative stride the rows run down from Bits, so Bits must point at the
                 // last row's worth of bytes. For -6143 the buffer has 98289 bytes and Bits lies
                 // at 92145, which is 15 * 6143, so the last row begins at offset 0.
                 const size_t bitsAt = stride < 0 ? start.size() - rowBytes : 0;
                 const auto corrected = [&](TTREngine *engine) {
                     // The correction overwrites its own source, so each run needs a new copy of
                     // the starting bytes.
                     Bytes bytes = start;
                     const TImageInfo image{width, height, stride, 1, 3, bytes.data() + bitsAt};
                     // Source and destination are the same buffer. A row therefore reads bytes
                     // that a neighbouring row may already have corrected, and the result depends
                     // on the order in which the rows are worked.
                     TCorrectionParams p = Correction(image, image.Bits);
                     p.Gamma = 1.4;
                     // A nil engine selects the classic export and with it the built-in engine;
                     // both branches are given the same record.
                     EXPECT_EQ(engine != nullptr ? TTREngineDoImageOperation(engine, 0, &p, nullptr, nullptr)
                                                 : TTRDoImageOperation(0, &p, nullptr),
                               0);
                     return bytes;
                 };
                 TTREngine *engine = TTRCreateEngine();
                 ASSERT_EQ(TTREngineSetWorkerThreads(engine, 4), 0);
                 EXPECT_TRUE(corrected(engine) == corrected(nullptr));
                 TTRFreeEngine(engine);
             }
         }},
        {"image of more than 2^31 pixels whose rows all start at Bits",
         [](Scene &) {
             // The picture has 65536 * 65537 = 4295032832 pixels, which is 65536 more than 2^32,
             // so a count kept in 32 bits would wrap round to 65536. Orientation 2 makes every row
             // start at Bits, so the single row filled below stands for all of them and the mean
             // must be exactly its colour.
             test::TestImage huge(65536, 65537, 3, 2);
             for (int32_t x = 0; x < huge.Width; ++x) huge.Set(x, 0, TPixelBytes{{7, 150, 90, 0}});
             TAreaColorParams mean{36, huge.Info(), nullptr, {}};
             EXPECT_EQ(TTRExtractImageColor(&mean), 0);
             EXPECT_EQ(test::Show(mean.Result), "7,150,90");
             // The same pixels are measured again through a reference area, whose own pixel count
             // has to be as wide.
             const TReferenceArea whole{0, 0, 65536, 65537, 0, 3, 0};
             TAreasColorParams areas{40, huge.Info(), &whole, 1, {}};
             EXPECT_EQ(TTRExtractImageRegionsColor(&areas), 0);
             EXPECT_EQ(test::Show(areas.Result), "7,150,90");
         }},
        {"sample image without pixels or buffer, or with fewer than 3 bytes per pixel",
         [](Scene &) {
             Picture picture;
             struct Sample {
                 const char *what;
                 std::function<void(TImageInfo &)> edit;
             };
             const Sample samples[] = {
                 {"width 0", [](TImageInfo &i) { i.Width = 0; }},
                 {"height -2", [](TImageInfo &i) { i.Height = -2; }},
                 {"no buffer", [](TImageInfo &i) { i.Bits = nullptr; }},
                 {"2 bytes per pixel", [](TImageInfo &i) { i.BytesPerPixel = 2; }},
                 {"0 bytes per pixel", [](TImageInfo &i) { i.BytesPerPixel = 0; }},
             };
             for (const Sample &s : samples) {
                 SCOPED_TRACE(s.what);
                 // Only the image named by the sample is spoiled. The picture being filled stays
                 // good, so the fill succeeds, which RangeOf checks, and the sample merely adds
                 // nothing.
                 TSampleArea sample{0, 0, 4, 4, nullptr, picture.Info(), 10};
                 s.edit(sample.Image);
                 EXPECT_TRUE(BlackOnly(RangeOf(picture, sample)));
             }
         }},
        {"rectangle partly outside its image",
         [](Scene &) {
             Picture picture;
             // Right and bottom are exclusive, so clipping to the 8 x 6 picture means limits of 0,
             // 8 and 6. Every pair below holds a rectangle that sticks out and the part of it that
             // lies inside, and both must give the same result.
             TClipArea partly{-5, -3, 3, 4, nullptr};
             TClipArea clipped{0, 0, 3, 4, nullptr};
             EXPECT_EQ(Corrected(picture, [&](TCorrectionParams &p) { p.Area = &partly; }),
                       Corrected(picture, [&](TCorrectionParams &p) { p.Area = &clipped; }));
             const TReferenceArea whitePartly{5, 3, 40, 30, 0, 0, 0}, whiteClipped{5, 3, 8, 6, 0, 0, 0};
             EXPECT_EQ(Corrected(picture,
                                 [&](TCorrectionParams &p) {
                                     p.Areas = &whitePartly;
                                     p.AreaCount = 1;
                                 }),
                       Corrected(picture, [&](TCorrectionParams &p) {
                           p.Areas = &whiteClipped;
                           p.AreaCount = 1;
                       }));
             // Clipped to the picture, 4, -9, 99, 3 becomes 4, 0, 8, 3: the top moves to 0 and the
             // right edge to the width.
             const TRect rectPartly{4, -9, 99, 3}, rectClipped{4, 0, 8, 3};
             TAreaColorParams a{36, picture.Info(), &rectPartly, {}}, b{36, picture.Info(), &rectClipped, {}};
             EXPECT_EQ(TTRExtractImageColor(&a), 0);
             EXPECT_EQ(TTRExtractImageColor(&b), 0);
             EXPECT_EQ(std::memcmp(&a.Result, &b.Result, 4), 0);
             const TSampleArea samplePartly{-4, 2, 2, 9, nullptr, picture.Info(), 10};
             const TSampleArea sampleClipped{0, 2, 2, 6, nullptr, picture.Info(), 10};
             const TColorRange r1 = RangeOf(picture, samplePartly), r2 = RangeOf(picture, sampleClipped);
             EXPECT_EQ(std::memcmp(&r1, &r2, 12), 0);
         }},
        {"rectangle wholly outside its image",
         [](Scene &) {
             Picture picture;
             TClipArea outside{20, 0, 30, 6, nullptr};
             // Outside the confining area pixels are copied, not skipped, so the destination
             // equals the source instead of keeping its 0xEE.
             EXPECT_EQ(Corrected(picture, [&](TCorrectionParams &p) { p.Area = &outside; }),
                       picture.Image.Bytes)
                 << "no pixel is corrected";
             const TRect rect{-9, -9, -1, -1};
             TAreaColorParams a{36, picture.Info(), &rect, {{9, 9, 9, 9}}};
             EXPECT_EQ(TTRExtractImageColor(&a), 0);
             EXPECT_EQ(std::memcmp(a.Result.Bytes, "\0\0\0\0", 4), 0);
             const TSampleArea sample{0, 10, 8, 12, nullptr, picture.Info(), 10};
             EXPECT_TRUE(BlackOnly(RangeOf(picture, sample)));
             TLayerOperationParams jpeg{48, picture.Info(), picture.Dest.data(), &sample, 1, nullptr, {}};
             jpeg.Value.Passes = 1;
             // The fill accepts a sample without pixels and stores a black range, but the JPEG
             // filter refuses the same sample with status 2.
             EXPECT_EQ(TTRDoImageOperation(ioLayerJpegFilter, &jpeg, nullptr), 2)
                 << "the samples hold no pixel";
         }},
        {"inverted rectangle",
         [](Scene &) {
             Picture picture;
             // The corners are not put in order: swapped, this would be the area from 1, 1 to 6, 4
             // and pixels would change. As it stands it counts as empty, and so do the two
             // rectangles below.
             TClipArea inverted{6, 4, 1, 1, nullptr};
             EXPECT_EQ(Corrected(picture, [&](TCorrectionParams &p) { p.Area = &inverted; }),
                       picture.Image.Bytes);
             const TRect rect{6, 5, 2, 1};
             TAreaColorParams a{36, picture.Info(), &rect, {{9, 9, 9, 9}}};
             EXPECT_EQ(TTRExtractImageColor(&a), 0);
             EXPECT_EQ(std::memcmp(a.Result.Bytes, "\0\0\0\0", 4), 0);
             const TSampleArea sample{5, 5, 2, 1, nullptr, picture.Info(), 10};
             EXPECT_TRUE(BlackOnly(RangeOf(picture, sample)));
         }},
        {"rectangle with coordinates at the int32 limits",
         [](Scene &) {
             constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
             constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
             Picture picture;
             // This area is one pixel wide at the far end of the coordinate range, a place where
             // adding anything to its right edge would overflow.
             TClipArea beyond{kMax - 1, 0, kMax, 1, nullptr};
             EXPECT_EQ(Corrected(picture, [&](TCorrectionParams &p) { p.Area = &beyond; }),
                       picture.Image.Bytes)
                 << "no pixel is corrected";
             // The width of this rectangle is 2147483647 + 2147483648 = 4294967295, which no int32
             // holds, so the edges have to be clipped to the image before they are subtracted.
             const TSampleArea sample{kMin, kMin, kMax, kMax, nullptr, picture.Info(), 10};
             // The sample covers the whole picture, but the area covers none of it, so the fill
             // succeeds and gives a plain copy.
             TLayerOperationParams fill{48, picture.Info(), picture.Dest.data(), &sample, 1, &beyond, {}};
             EXPECT_EQ(TTRDoImageOperation(ioLayerFill, &fill, nullptr), 0);
             EXPECT_EQ(picture.Dest, picture.Image.Bytes) << "no pixel is in the layer";
             const TRect all{kMin, kMin, kMax, kMax};
             TAreaColorParams a{36, picture.Info(), &all, {}}, b{36, picture.Info(), nullptr, {}};
             EXPECT_EQ(TTRExtractImageColor(&a), 0);
             EXPECT_EQ(TTRExtractImageColor(&b), 0);
             EXPECT_EQ(test::Show(a.Result), test::Show(b.Result)) << "the whole image";
         }},
        {"JPEG-filter samples of more than 2^31 − 1 pixels",
         [](Scene &) {
             // The first sample has 65536 * 32767 = 2147418112 pixels, which still fits in an
             // int32. The region cuts the second to two rows, 131072 pixels. Only the sum,
             // 2147549184, goes beyond 2147483647, so the total must be checked and not just each
             // sample.
             test::TestImage first(65536, 32767, 3, 2), second(65536, 100000, 3, 2);
             const test::Region region = test::Region::Rect(0, 0, 65536, 2);
             const TSampleArea samples[2] = {{0, 0, 65536, 32767, nullptr, first.Info(), 10},
                                             {0, 0, 65536, 100000, region.Handle(), second.Info(), 10}};
             Picture picture;
             TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), samples, 2, nullptr, {}};
             p.Value.Passes = 1;
             const auto before = RepeatObjects();
             EXPECT_EQ(TTRDoImageOperation(ioLayerJpegFilter, &p, nullptr), 2);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"SampleCount 0",
         [](Scene &scene) {
             Picture picture;
             const auto before = RepeatObjects();
             TCorrectionParams c = Correction(picture.Info(), picture.Dest.data());
             // SampleCount keeps the 0 of the default record, although the pointer is good.
             c.Samples = scene.Samples;
             EXPECT_EQ(TTRDoImageOperation(ioLayerCorrection, &c, nullptr), 1);
             const TPreviewParams preview = test::PreviewOf(c);
             EXPECT_EQ(TTRDoImageOperationPreview(ioLayerCorrection, &preview), 1);
             // The JPEG filter is left out of this loop because it answers 2 instead of 1 when it
             // has no sample pixel.
             for (uint32_t kind = 2; kind < 5; ++kind) {
                 TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), scene.Samples, 0, nullptr,
                                         {}};
                 EXPECT_EQ(TTRDoImageOperation(kind, &p, nullptr), 1) << kind;
             }
             TLayerOperationParams jpeg{48, picture.Info(), picture.Dest.data(), scene.Samples, 0, nullptr,
                                        {}};
             jpeg.Value.Passes = 1;
             EXPECT_EQ(TTRDoImageOperation(ioLayerJpegFilter, &jpeg, nullptr), 2) << "no sample pixel";
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"negative SampleCount",
         [](Scene &scene) {
             Picture picture;
             const auto before = RepeatObjects();
             TCorrectionParams c = Correction(picture.Info(), picture.Dest.data());
             c.Samples = scene.Samples;
             c.SampleCount = -1;
             // A negative count is answered with 2 by all these kinds, unlike a count of 0, which
             // kinds 1 to 4 answer with 1.
             EXPECT_EQ(TTRDoImageOperation(ioLayerCorrection, &c, nullptr), 2);
             const TPreviewParams preview = test::PreviewOf(c);
             EXPECT_EQ(TTRDoImageOperationPreview(ioLayerCorrection, &preview), 2);
             for (uint32_t kind = 2; kind < 6; ++kind) {
                 TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), scene.Samples, -5, nullptr,
                                         {}};
                 p.Value.Passes = 1;
                 EXPECT_EQ(TTRDoImageOperation(kind, &p, nullptr), 2) << kind;
             }
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"negative AreaCount",
         [](Scene &) {
             Picture picture;
             const TReferenceArea gray{2, 2, 5, 4, 0, 2, 0};
             // The area is a good one that would count if it were read; with a negative count the
             // result must be that of a record without areas.
             EXPECT_EQ(Corrected(picture,
                                 [&](TCorrectionParams &p) {
                                     p.Areas = &gray;
                                     p.AreaCount = -1;
                                 }),
                       Corrected(picture));
             TAreasColorParams r{40, picture.Info(), &gray, -3, {{9, 9, 9, 9}}};
             EXPECT_EQ(TTRExtractImageRegionsColor(&r), 0);
             EXPECT_EQ(std::memcmp(r.Result.Bytes, "\0\0\0\0", 4), 0);
         }},
        {"pass count below 1",
         [](Scene &scene) {
             Picture picture;
             const auto before = RepeatObjects();
             for (int32_t passes : {0, -7}) {
                 TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), scene.Samples, 2, nullptr,
                                         {}};
                 p.Value.Passes = passes;
                 EXPECT_EQ(TTRDoImageOperation(ioLayerJpegFilter, &p, nullptr), 2) << passes;
             }
             EXPECT_EQ(RepeatObjects(), before);
             Bytes block = before[ioLayerJpegFilter];
             // In the block of this kind the pass count follows the four bytes of the kind.
             Put(block, 4, int32_t{0});
             uint32_t kind = 0;
             // Storing a block does not look at the pass count, so this one is accepted. The
             // refusal comes only when it is repeated, and then with 1 where the operation itself
             // answers 2.
             ASSERT_EQ(TTRSetLastProcessing(&kind, block.data(), static_cast<int32_t>(block.size())), 12);
             const TRepeatParams r{36, picture.Info(), picture.Dest.data(), nullptr};
             // The destination is reset here so that the check below speaks of the repetition
             // alone.
             picture.ResetDest();
             EXPECT_EQ(TTRDoRepeatedImageOperation(ioLayerJpegFilter, &r, nullptr), 1);
             EXPECT_TRUE(picture.DestUntouched());
         }},
        {"Tolerance outside 0..100",
         [](Scene &) {
             Picture picture;
             // A tolerance this large opens the range completely. The bounds stop at 0 and 65535,
             // the ends of their 16-bit fields, instead of wrapping.
             TSampleArea sample{0, 0, 2, 2, nullptr, picture.Info(), 1000000};
             const TColorRange wide = RangeOf(picture, sample);
             EXPECT_EQ(wide.LowRG, 0);
             EXPECT_EQ(wide.HighRG, 65535);
             EXPECT_EQ(wide.LowMax, 0);
             int32_t status = -1;
             const Bytes all = Filled(picture, sample, &status);
             EXPECT_EQ(status, 0);
             for (int32_t y = 0; y < 6; ++y)
                 for (int32_t x = 0; x < 8; ++x)
                     EXPECT_EQ(
                         std::memcmp(all.data() + (picture.Image.Pixel(x, y) - picture.Image.Bytes.data()),
                                     "\1\2\3", 3),
                         0)
                         << "every pixel is taken: " << x << "," << y;
             // The smallest int32 has no positive counterpart, so it is tried as well: a tolerance
             // that is negated or multiplied in 32 bits would overflow there.
             for (int32_t tolerance : {-100, -1000, std::numeric_limits<int32_t>::min()}) {
                 sample.Tolerance = tolerance;
                 EXPECT_TRUE(BlackOnly(RangeOf(picture, sample))) << tolerance;
             }
             sample.Tolerance = std::numeric_limits<int32_t>::max();
             const TColorRange widest = RangeOf(picture, sample);
             EXPECT_EQ(widest.HighMax, 65535);
             EXPECT_EQ(widest.LowBG, 0);
         }},
        {"fourth byte of a colour for a 3-byte picture",
         [](Scene &) {
             // A tint scales the colour to each pixel's brightest byte; the
             // fourth byte, above the other three here, takes no part.
             Picture picture(8, 6, 3);
             // The huge tolerance takes every pixel into the layer, so the whole destination
             // depends on the colour.
             const TSampleArea sample{0, 0, 8, 6, nullptr, picture.Info(), 1000000};
             TLayerOperationParams p{48, picture.Info(), picture.Dest.data(), &sample, 1, nullptr, {}};
             p.Value.Color = TPixelBytes{{10, 20, 40, 255}};
             ASSERT_EQ(TTRDoImageOperation(ioLayerColorize, &p, nullptr), 0);
             const Bytes fourth = picture.Dest;
             picture.ResetDest();
             p.Value.Color.Bytes[3] = 0;
             ASSERT_EQ(TTRDoImageOperation(ioLayerColorize, &p, nullptr), 0);
             EXPECT_EQ(picture.Dest, fourth);
             const uint8_t *first =
                 picture.Dest.data() + (picture.Image.Pixel(0, 0) - picture.Image.Bytes.data());
             // Pixel (0, 0) is 20, 40, 30, so m is 40, the same as the brightest of the colour's
             // three bytes. The factor is 1 and the third byte must come out as 40. Had the 255
             // taken part, the factor would be 40 / 255 and the byte 6.
             const uint8_t m = std::max(
                 {picture.Image.Pixel(0, 0)[0], picture.Image.Pixel(0, 0)[1], picture.Image.Pixel(0, 0)[2]});
             // The quotient is rounded to double before the product is formed in long double and
             // truncated. The order of these steps can decide the last unit of a level, so it has
             // to be kept when the formula is changed.
             EXPECT_EQ(first[2],
                       static_cast<uint8_t>(40.0L * static_cast<double>(static_cast<long double>(m) / 40.0L)))
                 << "the brightest byte of the colour becomes the pixel's";
         }},
        {"Gamma 0 or negative",
         [](Scene &) {
             Picture picture;
             for (double gamma : {0.0, -0.5, -3.0}) {
                 const Bytes out = Corrected(picture, [&](TCorrectionParams &p) { p.Gamma = gamma; });
                 // The picture has no bytes after its rows' pixels, and 0xEE is accepted only as
                 // the mark of a byte that was not written.
                 EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) {
                     return b == 0 || b == 0xEE;
                 })) << gamma;
             }
         }},
        {"Gamma NaN or infinite",
         [](Scene &) {
             Picture picture;
             const Bytes plain = Corrected(picture);
             // A gamma that is not finite as a double counts as none, so the result is that of the
             // unedited record.
             for (double gamma : {std::nan(""), HUGE_VAL, -HUGE_VAL})
                 EXPECT_EQ(Corrected(picture, [&](TCorrectionParams &p) { p.Gamma = gamma; }), plain)
                     << gamma;
         }},
        {"Gamma beyond the range of a 32-bit float",
         [](Scene &) {
             Picture picture;
             // The exponent becomes 0: each corrected pixel's brightest byte
             // becomes 255 and the others keep their proportion to it.
             const Bytes plain = Corrected(picture);
             // The largest float is about 3.4e38, so 1e300 becomes infinite when narrowed. It is
             // finite as a double, however, and so is not ignored like the infinite gamma of the
             // previous case.
             const Bytes out = Corrected(picture, [](TCorrectionParams &p) { p.Gamma = 1e300; });
             // Stepping by three is right because a row of 8 pixels fills its 24 bytes without
             // padding. A black pixel stays black, as it has no brightest byte to raise.
             for (size_t i = 0; i + 3 <= out.size(); i += 3) {
                 const uint8_t before = std::max({plain[i], plain[i + 1], plain[i + 2]});
                 EXPECT_EQ(std::max({out[i], out[i + 1], out[i + 2]}), before == 0 ? 0 : 255) << i / 3;
             }
         }},
        {"curve family outside 1..5",
         [](Scene &) {
             Picture picture;
             const TReferenceArea gray{2, 2, 5, 4, 0, 2, 0};
             // Taken before any setting is changed and without a reference area, this is the
             // result with no middle point. An unknown family must come down to the same, even
             // though the grey area is given.
             const Bytes straight = Corrected(picture);
             for (uint32_t family : {0u, 6u, 0xFFFFFFFFu}) {
                 const TCurveSetting setting{family, 0.5f};
                 TTRSetCurve(&setting);
                 EXPECT_EQ(Corrected(picture,
                                     [&](TCorrectionParams &p) {
                                         p.Areas = &gray;
                                         p.AreaCount = 1;
                                     }),
                           straight)
                     << family;
             }
         }},
        {"curve parameter outside 0..1, infinite or NaN",
         [](Scene &) {
             Picture picture;
             const TReferenceArea gray{2, 2, 5, 4, 0, 2, 0};
             // The setting belongs to the library and not to the record, so it stays in force
             // after this call and has to be set again for each comparison. The grey area supplies
             // the middle point that the curve is drawn through.
             auto withCurve = [&](uint32_t family, float param) {
                 const TCurveSetting setting{family, param};
                 TTRSetCurve(&setting);
                 return Corrected(picture, [&](TCorrectionParams &p) {
                     p.Areas = &gray;
                     p.AreaCount = 1;
                 });
             };
             const float params[] = {-3.0f, 2.0f, 1e30f, -HUGE_VALF, HUGE_VALF, std::nanf("")};
             // The pictures are not compared here; what is checked is that each family gets
             // through each parameter with success, which Corrected expects on every run.
             for (uint32_t family = ctSmooth; family <= ctCircle; ++family)
                 for (float param : params) withCurve(family, param);
             EXPECT_EQ(withCurve(ctSmooth, std::nanf("")), withCurve(ctSmooth, 0.0f))
                 << "NaN smooths nothing";
             EXPECT_EQ(withCurve(ctOrvel, std::nanf("")), withCurve(ctOrvel, 0.0f)) << "NaN rounds nothing";
         }},
        {"pick mode outside 1..4",
         [](Scene &) {
             Picture picture;
             for (int32_t mode : {0, 5, -1, 1000}) {
                 // The fifth field chooses the white point with 1 and the black point with 0. The
                 // results start as zeros and nines, the values not expected of them, so an
                 // unwritten result would fail.
                 TReferencePixelParams white{44, picture.Info(), nullptr, mode, 1, {}};
                 TReferencePixelParams black{44, picture.Info(), nullptr, mode, 0, {{9, 9, 9, 9}}};
                 EXPECT_EQ(TTRDoImageOperation(ioReferencePixel, &white, nullptr), 0);
                 EXPECT_EQ(TTRDoImageOperation(ioReferencePixel, &black, nullptr), 0);
                 EXPECT_EQ(std::memcmp(white.Result.Bytes, "\xFF\xFF\xFF\xFF", 4), 0) << mode;
                 EXPECT_EQ(std::memcmp(black.Result.Bytes, "\0\0\0\0", 4), 0) << mode;
             }
         }},
        {"target mode outside 0..2",
         [](Scene &) {
             Picture picture;
             for (int32_t mode : {3, -1, 99}) {
                 const Bytes out = Corrected(picture, [&](TCorrectionParams &p) {
                     p.WhiteTargetMode = mode;
                     p.BlackTargetMode = mode;
                 });
                 // Nothing is stretched when both ends stay in place, and without a reference area
                 // the middle target does not matter either.
                 EXPECT_EQ(out, picture.Image.Bytes) << "both points are left where they are: " << mode;
             }
         }},
        {"reference area kind outside 0..3",
         [](Scene &) {
             Picture picture;
             // Kinds 4 and -1 are the nearest neighbours of the valid range on either side. Such
             // areas are passed over one by one, and the call still succeeds.
             const TReferenceArea odd[2] = {{2, 2, 5, 4, 0, 4, 0}, {0, 0, 3, 3, 0, -1, 0}};
             EXPECT_EQ(Corrected(picture,
                                 [&](TCorrectionParams &p) {
                                     p.Areas = odd;
                                     p.AreaCount = 2;
                                 }),
                       Corrected(picture));
         }},
        {"operation, preview or repeat kind out of range",
         [](Scene &scene) {
             Picture picture;
             const auto before = RepeatObjects();
             TCorrectionParams c = Correction(picture.Info(), picture.Dest.data());
             EXPECT_EQ(TTRDoImageOperation(7, &c, nullptr), 1);
             // With its top bit set this kind would be negative if compared as a signed number and
             // would slip through a test for an upper limit alone.
             EXPECT_EQ(TTRDoImageOperation(0x80000000u, &c, nullptr), 1);
             const TPreviewParams preview = test::PreviewOf(c);
             EXPECT_EQ(TTRDoImageOperationPreview(2, &preview), 1);
             const TRepeatParams r = scene.Repeat();
             EXPECT_EQ(TTRDoRepeatedImageOperation(6, &r, nullptr), 1);
             EXPECT_EQ(TTRIsRepeatedOperationAvailable(6), 0);
             EXPECT_EQ(TTRGetLastProcessing(6, nullptr, 0), 0);
             // The kind is what is refused here: the answer is 1, not the 5 that saving gives for
             // a bad name.
             EXPECT_EQ(TTRSaveLastProcessing("unused", 6), 1);
             EXPECT_TRUE(picture.DestUntouched());
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"block of 4 bytes or fewer, or nil",
         [](Scene &) {
             const auto before = RepeatObjects();
             const Bytes block = before[1];
             // A block has to be longer than the four bytes of its kind. The data is a good block
             // of kind 1, so only the size can cause the refusal, and the kind is not reported.
             for (int32_t size : {4, 1, 0, -1062}) {
                 uint32_t kind = 77;
                 EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), size), 0) << size;
                 EXPECT_EQ(kind, 77u);
             }
             uint32_t kind = 77;
             EXPECT_EQ(TTRSetLastProcessing(&kind, nullptr, 1066), 0);
             EXPECT_EQ(kind, 77u);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"block kind outside 0..5",
         [](Scene &) {
             const auto before = RepeatObjects();
             Bytes block = before[0];
             Put(block, 0, uint32_t{6});
             uint32_t kind = 77;
             EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), static_cast<int32_t>(block.size())), 0);
             // The kind is reported although it is refused, because it is read from the block
             // before it is judged. Files behave differently: a bad kind in a file leaves the
             // caller's variable alone.
             EXPECT_EQ(kind, 6u);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"block shorter or longer than its kind's layout",
         [](Scene &) {
             for (uint32_t k = 0; k < 6; ++k) {
                 for (int delta : {-1, 1, -12, 12}) {
                     SCOPED_TRACE(std::to_string(k) + " by " + std::to_string(delta));
                     Scene refill;
                     // Each refusal empties the object, so all of them have to be filled again
                     // before the next length is tried.
                     test::FillEveryKind(refill);
                     auto before = RepeatObjects();
                     Bytes block = before[k];
                     // A negative delta becomes a huge size_t, and the unsigned sum wraps round to
                     // the shorter length intended: size - 1 for a delta of -1. A delta of 12 is
                     // the size of one range.
                     block.resize(block.size() + static_cast<size_t>(delta), 0);
                     const long live = platform::LiveBlocks();
                     uint32_t kind = 77;
                     EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), static_cast<int32_t>(block.size())),
                               0);
                     EXPECT_EQ(kind, k);
                     EXPECT_EQ(TTRIsRepeatedOperationAvailable(k), 0);
                     // A kind 0 block has no ranges, so nothing is released for it; for the other
                     // kinds the one range block of the emptied object has to go.
                     EXPECT_EQ(platform::LiveBlocks(), live - (k == 0 ? 0 : 1)) << "its ranges are released";
                     // A block of a valid kind that does not fit clears the object of that kind,
                     // so only this entry of the snapshot changes and the other five must be as
                     // before.
                     before[k].clear();
                     EXPECT_EQ(RepeatObjects(), before);
                 }
             }
         }},
        {"block RangeCount negative, too large or overflowing",
         [](Scene &) {
             for (uint32_t k = 1; k < 6; ++k)
                 for (int32_t count :
                      {-1, std::numeric_limits<int32_t>::min(), 0x15555556, 0x7FFFFFFF, 1000}) {
                     SCOPED_TRACE(std::to_string(k) + ": " + std::to_string(count));
                     Scene refill;
                     test::FillEveryKind(refill);
                     Bytes block = RepeatObjects()[k];
                     // The count of kind 1 follows the 4 bytes of the kind and 1058 bytes of
                     // correction, at offset 1062. For kinds 2 to 5 it follows the kind and a
                     // 4-byte value, at offset 8.
                     Put(block, k == 1 ? 4 + 1058 : 8, count);
                     const long allocations = platform::AllocationCount();
                     uint32_t kind = 0;
                     EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), static_cast<int32_t>(block.size())),
                               0);
                     EXPECT_EQ(platform::AllocationCount(), allocations) << "refused before allocating";
                     EXPECT_EQ(TTRIsRepeatedOperationAvailable(k), 0);
                 }
         }},
        {"block that cannot be expressed in 32 bits with its kind",
         [](Scene &) {
             // Ranges the block would hold, beyond what a block can express;
             // the ranges themselves are never read.
             TRangeBlock &ranges = static_cast<TRepeatLayerRanges *>(RepeatObject(3))->Ranges;
             const int32_t count = ranges.RangeCount;
             // 178956970 ranges of 12 bytes are 2147483640 bytes, which still fit in an int32. The
             // 12 bytes before them bring the block to 2147483652, which does not.
             ranges.RangeCount = 178956970;
             EXPECT_EQ(TTRGetLastProcessing(3, nullptr, 0), 0);
             Bytes buffer(64, 0xEE);
             EXPECT_EQ(TTRGetLastProcessing(3, buffer.data(), 64), 0);
             // The real count must be put back, because the object still owns its ranges and later
             // calls go by this field.
             ranges.RangeCount = count;
         }},
        {"file missing or unreadable",
         [](Scene &) {
             test::TempDir dir;
             const auto before = RepeatObjects();
             uint32_t kind = 77;
             EXPECT_EQ(TTRLoadLastProcessing(dir.File("missing").c_str(), &kind), 6);
             // On some systems a directory can be opened like a file and fails only when it is
             // read, so this reaches a different step than the missing file.
             EXPECT_EQ(TTRLoadLastProcessing(dir.File("").c_str(), &kind), 6) << "a directory";
             EXPECT_EQ(TTRSetPresetFile(dir.File("missing").c_str()), 6);
             EXPECT_EQ(kind, 77u);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"file truncated in its header or body",
         [](Scene &) {
             for (uint32_t k = 0; k < 6; ++k) {
                 const Bytes file = SavedFile(k);
                 const auto before = RepeatObjects();
                 // The cuts fall on the borders of the layout: nothing, 9 bytes, one byte short of
                 // the 17-byte header, the header alone, the place of the count in kinds 2 to 5,
                 // and one byte short of the end.
                 for (size_t cut :
                      {size_t{0}, size_t{9}, size_t{16}, size_t{17}, size_t{21}, file.size() - 1}) {
                     SCOPED_TRACE(std::to_string(k) + " cut to " + std::to_string(cut));
                     uint32_t kind = 77;
                     EXPECT_EQ(
                         LoadFileBytes(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                                       kind),
                         6);
                     EXPECT_EQ(kind, cut >= 17 ? k : 77u) << "the kind is reported once the header is read";
                     // Unlike a block of the wrong length, a file that fails to load leaves the
                     // object of its kind as it was.
                     EXPECT_EQ(RepeatObjects(), before);
                 }
             }
         }},
        {"file with bytes after its body",
         [](Scene &) {
             for (uint32_t k = 0; k < 6; ++k) {
                 SCOPED_TRACE(k);
                 const Bytes file = SavedFile(k);
                 const Bytes stored = RepeatObjects()[k];
                 Bytes longer = file;
                 longer.insert(longer.end(), 100, 0xAB);
                 // Five bytes are just enough to be read as a block, but too few for any kind, so
                 // this one empties the object. Whatever is found there after the load must then
                 // have come from the file.
                 const Bytes refused{static_cast<uint8_t>(k), 0, 0, 0, 0};
                 ASSERT_EQ(TTRSetLastProcessing(nullptr, refused.data(), 5), 0);
                 ASSERT_EQ(TTRIsRepeatedOperationAvailable(k), 0);
                 uint32_t kind = 77;
                 EXPECT_EQ(LoadFileBytes(longer, kind), 0);
                 EXPECT_EQ(kind, k);
                 Bytes expected = stored;
                 // A file leaves out 26 bytes of a correction that a block has, from 1024 to 1049
                 // after the kind, and they are zero after loading. This is also why the count of
                 // kind 1 lies at 1032 in a file's body but at 1058 in a block.
                 if (k <= 1) std::fill(expected.begin() + 4 + 1024, expected.begin() + 4 + 1050, 0);
                 EXPECT_EQ(RepeatObjects()[k], expected) << "the same processing as without the extra bytes";
             }
         }},
        {"file that is a pipe or device (FIFO, /dev/stdin, /dev/fd/N)",
         [](Scene &) {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // WebAssembly's pipes have no file names
             for (uint32_t k = 1; k < 6; ++k) {
                 SCOPED_TRACE(k);
                 const Bytes file = SavedFile(k);
                 const Bytes stored = RepeatObjects()[k];
                 for (size_t cut : {file.size(), file.size() - 1}) {
                     int fds[2];
                     ASSERT_EQ(pipe(fds), 0);
                     // Nobody reads yet, so the whole file has to fit into the pipe's own buffer,
                     // or this write would block for ever.
                     ASSERT_EQ(write(fds[1], file.data(), cut), static_cast<ssize_t>(cut));
                     // The writing end must be closed before the load. While it is open, a reader
                     // that asks for more than was written waits instead of seeing the end of the
                     // file.
                     close(fds[1]);
                     uint32_t kind = 77;
                     const std::string name = "/dev/fd/" + std::to_string(fds[0]);
                     // A pipe cannot be rewound or asked for its length, so the loader has to find
                     // the missing last byte by reading on to it.
                     EXPECT_EQ(TTRLoadLastProcessing(name.c_str(), &kind), cut == file.size() ? 0 : 6);
                     close(fds[0]);
                     EXPECT_EQ(RepeatObjects()[k], stored);
                 }
             }
#endif
         }},
        {"file name whose last part is 249 to 255 characters long",
         [](Scene &) {
             test::TempDir dir;
#if defined(_WIN32)
             // Windows limits the whole path to 260 characters including the closing zero, so what
             // the directory leaves of 259 is the longest name. Elsewhere the limit is on the last
             // part itself.
             const size_t longest = 259 - dir.File("").size();
#else
             const size_t longest = 255;
#endif
             // At these lengths between 6 and 0 characters are left before the limit, so any
             // longer name derived from this one would soon be refused by the file system.
             for (size_t length = longest - 6; length <= longest; ++length) {
                 EXPECT_EQ(TTRSaveLastProcessing(dir.File(std::string(length, 'x')).c_str(), 2), 0) << length;
                 uint32_t kind = 77;
                 EXPECT_EQ(TTRLoadLastProcessing(dir.File(std::string(length, 'x')).c_str(), &kind), 0);
             }
         }},
        {"file name that is a symbolic link",
         [](Scene &) {
#if !defined(_WIN32)
             test::TempDir dir;
             const std::string real = dir.File("real");
             test::WriteFileBytes(real, Bytes(3, 1));
             // The mode is set by chmod because the umask could take bits away from one given at
             // creation.
             ASSERT_EQ(chmod(real.c_str(), 0640), 0);
             // The target is a relative name, which is resolved from the directory of the link and
             // not from the current one.
             ASSERT_EQ(symlink("real", dir.File("link").c_str()), 0);
             EXPECT_EQ(TTRSaveLastProcessing(dir.File("link").c_str(), 4), 0);
             struct stat st {};
             ASSERT_EQ(lstat(dir.File("link").c_str(), &st), 0);
             // lstat looks at the link and stat at the file behind it. Together they show that
             // saving wrote through the link: a new file put in its place would have lost the
             // link, the mode or both.
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             ASSERT_EQ(stat(real.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 0777, 0640u);
             EXPECT_EQ(test::ReadFileBytes(real), SavedFile(4));
#endif
         }},
        {"file RangeCount negative, too large or overflowing",
         [](Scene &) {
             for (uint32_t k = 1; k < 6; ++k)
                 for (int32_t count : {-1, 0x15555556, 0x7FFFFFFF, 1000}) {
                     SCOPED_TRACE(std::to_string(k) + ": " + std::to_string(count));
                     Bytes file = SavedFile(k);
                     // In a file the count lies at 17 + 1032 = 1049 for kind 1 and at 21 for kinds
                     // 2 to 5, right after the 4-byte value.
                     Put(file, k == 1 ? 17 + 1032 : 17 + 4, count);
                     const auto before = RepeatObjects();
                     // The counters are read only after SavedFile has done its work, so that they
                     // cover the load alone.
                     const long live = platform::LiveBlocks();
                     const long allocations = platform::AllocationCount();
                     uint32_t kind = 77;
                     EXPECT_EQ(LoadFileBytes(file, kind), 6);
                     // The loader may create the object before it reads the count, but has to
                     // refuse the count before asking for ranges. The object must be released
                     // again, which the number of live blocks shows.
                     EXPECT_LE(platform::AllocationCount() - allocations, 1)
                         << "only the object, no range block";
                     EXPECT_EQ(platform::LiveBlocks(), live);
                     EXPECT_EQ(RepeatObjects(), before);
                 }
         }},
        {"file without the magic",
         [](Scene &) {
             const Bytes good = SavedFile(2);
             const auto before = RepeatObjects();
             for (size_t at : {size_t{0}, size_t{7}, size_t{8}}) {
                 Bytes file = good;
                 file[at] = '!';
                 uint32_t kind = 77;
                 // A wrong magic is answered with 7, where a file that is too short gets 6, and
                 // the kind is not reported although a good one follows in the header.
                 EXPECT_EQ(LoadFileBytes(file, kind), 7) << at;
                 EXPECT_EQ(kind, 77u);
             }
             uint32_t kind = 77;
             EXPECT_EQ(LoadFileBytes(Bytes(good.size(), 0), kind), 7);
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"file kind outside 0..5",
         [](Scene &) {
             const auto before = RepeatObjects();
             for (uint32_t bad : {6u, 9u, 0xFFFFFFFFu}) {
                 Bytes file = SavedFile(2);
                 // The file is otherwise intact, so it is the kind alone that turns the answer
                 // from 0 to 7.
                 Put(file, 13, bad);
                 uint32_t kind = 77;
                 EXPECT_EQ(LoadFileBytes(file, kind), 7) << bad;
                 EXPECT_EQ(kind, 77u);
             }
             EXPECT_EQ(RepeatObjects(), before);
         }},
        {"bitmap with other than 24 bits per pixel",
         [](Scene &) {
             LoadScenePreset(0);
             for (uint16_t bits : {uint16_t{32}, uint16_t{8}, uint16_t{0}, uint16_t{25}}) {
                 // Offset 14 is the bit count of a Windows bitmap header. A bitmap of 0 bits per
                 // pixel would have no rows to check, so it is made with 24 and the field is
                 // changed afterwards.
                 std::vector<uint8_t> bitmap = test::MakeBitmap(4, 3, bits == 0 ? 24 : bits);
                 Put(bitmap, 14, bits);
                 const std::vector<uint8_t> before = bitmap;
                 EXPECT_EQ(ApplyToBitmap(bitmap), 1) << bits;
                 EXPECT_EQ(bitmap, before);
             }
         }},
        {"bitmap header size below 40",
         [](Scene &) {
             LoadScenePreset(3);
             // 12 is the size of the older core header, which has its fields in other places, and
             // 39 is the largest size still refused.
             for (uint32_t size : {0u, 12u, 39u}) {
                 std::vector<uint8_t> bitmap = test::MakeBitmap(4, 3, 24, size);
                 const std::vector<uint8_t> before = bitmap;
                 EXPECT_EQ(ApplyToBitmap(bitmap), 1) << size;
                 EXPECT_EQ(bitmap, before);
             }
         }},
        {"bitmap width or height zero or negative",
         [](Scene &) {
             LoadScenePreset(0);
             for (auto [w, h] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{-4, 3}, std::pair{4, -3}}) {
                 std::vector<uint8_t> bitmap = test::MakeBitmap(4, 3);
                 // Width and height lie at offsets 4 and 8 of the header. A negative height, which
                 // in a Windows bitmap means rows stored from the top, is refused too.
                 Put(bitmap, 4, int32_t{w});
                 Put(bitmap, 8, int32_t{h});
                 const std::vector<uint8_t> before = bitmap;
                 EXPECT_EQ(ApplyToBitmap(bitmap), 1) << w << " x " << h;
                 EXPECT_EQ(bitmap, before);
             }
         }},
        {"compressed bitmap",
         [](Scene &) {
             LoadScenePreset(0);
             // In a Windows bitmap header 1 stands for run-length coding of 8-bit pixels and 3 for
             // bit fields. The last value would be negative as a signed number.
             for (uint32_t compression : {1u, 3u, 0x80000000u}) {
                 std::vector<uint8_t> bitmap = test::MakeBitmap(4, 3, 24, 40, compression);
                 const std::vector<uint8_t> before = bitmap;
                 EXPECT_EQ(ApplyToBitmap(bitmap), 1) << compression;
                 EXPECT_EQ(bitmap, before);
             }
         }},
        {"bitmap rows of 2^31 bytes or more",
         [](Scene &) {
             LoadScenePreset(0);
             // 715827882 pixels of 3 bytes fit in 2^31 - 1 bytes, but the row
             // padded to 4 bytes does not.
             std::vector<uint8_t> bitmap = test::MakeBitmap(1, 1);
             // The row takes 2147483646 bytes, and padding makes it 2147483648, one beyond an
             // int32. The buffer holds a single pixel, so the refusal has to come from the header
             // alone.
             Put(bitmap, 4, int32_t{715827882});
             const std::vector<uint8_t> before = bitmap;
             EXPECT_EQ(ApplyToBitmap(bitmap), 1);
             EXPECT_EQ(bitmap, before);
         }},
        {"rounding mode or precision set by the host before loading",
         [](Scene &) {
             // A fill by a sample of blue and red at 85/255 of green (ratio
             // 33.3) leaves a pixel at 82/255 (ratio 32.2, 33 when rounded
             // up) alone, whatever the host's rounding mode was at load.
             const int mode = std::fegetround();
             std::fesetround(FE_UPWARD);
             // The reset takes place while rounding is still upward, as if the library were loaded
             // by such a host. The mode is put back right after it, so the images below are worked
             // in the ordinary mode.
             test::ResetLibraryState();
             std::fesetround(mode);
             test::TestImage image(2, 1, 3, 1);
             image.Set(0, 0, TPixelBytes{{85, 255, 85, 0}});
             image.Set(1, 0, TPixelBytes{{82, 255, 82, 0}});
             // The sample covers just the first pixel, and with a tolerance of 0 its range has no
             // width to spare for the second one.
             const TSampleArea sample{0, 0, 1, 1, nullptr, image.Info(), 0};
             Bytes dest(image.Bytes.size(), 0);
             TLayerOperationParams p{48, image.Info(), dest.data(), &sample, 1, nullptr, {}};
             p.Value.Color = TPixelBytes{{1, 2, 3, 0}};
             ASSERT_EQ(TTRDoImageOperation(ioLayerFill, &p, nullptr), 0);
             // Only the six bytes of the two pixels are compared, since a row may be padded beyond
             // them.
             EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 6), (Bytes{1, 2, 3, 82, 255, 82}));
         }},
    };
    return cases;
}

// Scene holds pointers to its own members and cannot be copied, so the fixture owns one and passes
// it to the checks by reference.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetLibraryState();
        // No allocation is to fail on purpose here, and this has to be settled before the objects
        // are filled, because that asks for memory.
        platform::FailAllocationAt(0);
        test::FillEveryKind(scene);
    }
    // Curve settings, presets and repeat objects belong to the library and would otherwise reach
    // the next test of the same process.
    void TearDown() override { test::ResetLibraryState(); }
    Scene scene;
};

TEST_F(BadInput, EveryRowOfTheTable) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.Input);
        // Cases change the curve, load presets and empty objects, so each one starts from a fresh
        // library with all six objects filled. A failed ASSERT inside a check ends only that check
        // and the loop goes on with the next row.
        test::ResetLibraryState();
        test::FillEveryKind(scene);
        c.Check(scene);
    }
}

// The inputs of the README's "Bad input" table, with their `code` marks
// taken off: the first cell of every row between the section's heading and
// the next heading.
std::vector<std::string> ReadmeRows() {
    // Three steps up from this source file, past hardening and tests, lead to the directory that
    // holds the README. If the file cannot be opened, the loop below reads nothing and the list
    // stays empty.
    const std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::ifstream in(readme);
    std::vector<std::string> rows;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        // Any second-level heading decides anew whether the section is open. Deeper headings begin
        // with more signs, do not match and so leave it open.
        if (line.rfind("## ", 0) == 0) inSection = line == "## Bad input";
        if (!inSection || line.rfind("| ", 0) != 0) continue;
        // The cell runs from behind the opening bar to the next space and bar. From "| nil file
        // name | 5 or 6 |" this takes the 13 characters "nil file name".
        std::string cell = line.substr(2, line.find(" |", 2) - 2);
        cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
        // This drops the table's heading row and the row of dashes beneath it, which are no
        // inputs.
        if (cell == "Input" || cell.find_first_not_of("-") == std::string::npos) continue;
        rows.push_back(cell);
    }
    return rows;
}

TEST_F(BadInput, TheReadmeTableNamesTheCases) {
    const std::vector<std::string> rows = ReadmeRows();
    if (rows.empty()) GTEST_SKIP() << "README.md is not beside the sources";
    std::vector<std::string> cases;
    for (const Case &c : Cases()) cases.emplace_back(c.Input);
    // Both lists are compared in order and in full, so a row that is added, renamed or moved in
    // one place has to be changed in the other too.
    EXPECT_EQ(rows, cases);
}

}  // namespace
}  // namespace tintora
