// Engines: the engine functions do what the classic exports do, each engine
// keeps its own state, and the classic exports keep theirs in the built-in
// engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/TestFiles.h"
#include "support/EngineWork.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr own an engine, so it is freed even when a fatal assertion returns from the
// test early.
struct EngineDeleter {
    void operator()(TTREngine *e) const { TTRFreeEngine(e); }
};
using Engine = std::unique_ptr<TTREngine, EngineDeleter>;

// Uses EXPECT because gtest's fatal assertions only compile in functions returning void. A failed
// creation is recorded, but the null engine still reaches the caller.
Engine NewEngine() {
    Engine e(TTRCreateEngine());
    EXPECT_NE(e, nullptr);
    return e;
}

// The classic exports keep their state for the whole process, so it is reset on both sides of each
// test. Engines made inside a test need no reset: they are freed when they go out of scope.
class Engines : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
    void TearDown() override { test::ResetLibraryState(); }
    test::TempDir dir_;
};

// Runs each seed's job twice, through the classic exports and through an engine, and compares the
// two byte records. The seed fixes the job, so a difference can only come from the route the calls
// took or from state left behind.
TEST_F(Engines, DoWhatTheClassicExportsDo) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        // The job starts from an empty built-in engine, just as the other run starts from a new
        // one. Without the reset, what seed n stored could show up in the record of seed n + 1.
        test::ResetLibraryState();
        test::EngineCalls classic(nullptr);
        const Bytes expected = test::RunEngineJob(classic, seed, dir_.File(""));
        Engine engine = NewEngine();
        test::EngineCalls calls(engine.get());
        EXPECT_EQ(test::RunEngineJob(calls, seed, dir_.File("")), expected) << "job " << seed;
    }
}

// A gray area gives a middle point, so the table depends on the curve.
struct Scene {
    // params points into this object's own image, dest and gray, so a copied Scene would still use
    // the buffers of the one it was copied from. Each test object is therefore built in place.
    test::TestImage image{24, 8, 3, 0};
    Bytes dest;
    TReferenceArea gray{8, 2, 12, 5, 0, 2, 0};
    TCorrectionParams params{};
    Scene() {
        for (int32_t y = 0; y < image.Height; ++y)
            for (int32_t x = 0; x < image.Width; ++x) {
                // The largest value is at x = 23, y = 7: 20 + 207 + 7 = 234, so the cast never
                // wraps. The three channels there are 234, 147 and 78, which gives the picture a
                // colour cast as well as a gradient.
                const auto v = static_cast<uint8_t>(20 + x * 9 + y);
                image.Set(x, y,
                          TPixelBytes{{v, static_cast<uint8_t>(v / 2 + 30), static_cast<uint8_t>(v / 3), 0}});
            }
        // Sized like the source's whole buffer; it must not be resized afterwards, since DestBits
        // keeps the raw pointer.
        dest.resize(image.Bytes.size());
        params.Size = 96;
        params.Image = image.Info();
        params.DestBits = dest.data();
        params.AutoDetect = 1;
        params.WhiteMode = params.BlackMode = 1;
        params.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
        params.WhiteTargetMode = params.BlackTargetMode = 1;
        params.Areas = &gray;
        params.AreaCount = 1;
        params.Gamma = 1.0;
    }
};

// Fetches a stored block in two steps: a null buffer asks for the size, then a second call fills a
// vector of exactly that size. Nothing stored gives an empty vector. The getter is passed in so
// that engines and the classic exports go through the same steps.
Bytes Block(uint32_t kind, const std::function<int32_t(uint32_t, void *, int32_t)> &get) {
    const int32_t n = get(kind, nullptr, 0);
    Bytes block(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) get(kind, block.data(), n);
    return block;
}

// The steps build on each other: the curve set in a shapes its correction, that correction becomes
// the block and the file, and the file becomes the preset of d. Moving a step changes what the
// later checks see.
TEST_F(Engines, KeepTheirStateApart) {
    Engine a = NewEngine();
    Engine b = NewEngine();
    // Collects the flags of all six kinds. Null selects the classic exports here; passing it on to
    // the engine function would give 0 for a null engine and say nothing about the built-in one.
    const auto available = [](TTREngine *e) {
        std::vector<int32_t> flags;
        for (uint32_t k = 0; k < 6; ++k)
            flags.push_back(e != nullptr ? TTREngineIsRepeatedOperationAvailable(e, k)
                                         : TTRIsRepeatedOperationAvailable(k));
        return flags;
    };
    const std::vector<int32_t> none(6, 0);

    // The curve: set in a, not seen by b nor the classic exports; a's
    // corrections are drawn with it, the classic ones with theirs.
    const TCurveSetting lagrange{ctLagrang, 0.0f};
    // Set before any correction runs, because the curve in force at the time of the call is the
    // one the result is drawn with.
    TTREngineSetCurve(a.get(), &lagrange);
    TCurveSetting seen{};
    TTREngineGetCurve(b.get(), &seen);
    EXPECT_EQ(seen.CurveType, static_cast<uint32_t>(ctBezier));
    TTRGetCurve(&seen);
    EXPECT_EQ(seen.CurveType, static_cast<uint32_t>(ctBezier));
    TTREngineGetCurve(a.get(), &seen);
    // Compares the whole setting, so the parameter has to come back as well as the type.
    EXPECT_EQ(0, std::memcmp(&seen, &lagrange, sizeof seen));

    // Three scenes with equal pixels and parameters, each with its own destination. Any difference
    // between the results therefore comes from the engine's curve alone.
    Scene sceneA, sceneB, classic;
    ASSERT_EQ(TTREngineDoImageOperation(a.get(), ioColorCorrection, &sceneA.params, nullptr, nullptr),
              TTR_OK);
    ASSERT_EQ(TTREngineDoImageOperation(b.get(), ioColorCorrection, &sceneB.params, nullptr, nullptr),
              TTR_OK);
    EXPECT_NE(sceneA.dest, sceneB.dest) << "the two curves draw different tables";
    EXPECT_EQ(available(a.get())[0], -1);
    // b has just run kind 0, so this also shows that an operation fills only the object of its own
    // kind.
    EXPECT_EQ(available(b.get())[1], 0);
    // Has to come before the classic correction below, which fills the built-in engine's kind 0
    // object.
    EXPECT_EQ(available(nullptr), none) << "the built-in engine stores nothing of theirs";
    ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &classic.params, nullptr), TTR_OK);
    EXPECT_EQ(classic.dest, sceneB.dest) << "the default curve, as in b";
    EXPECT_EQ(available(nullptr)[0], -1) << "the classic exports share the built-in engine";

    // Repeat objects: a block or a file put into one engine fills that one.
    const Bytes fromA = Block(
        0, [&](uint32_t k, void *p, int32_t n) { return TTREngineGetLastProcessing(a.get(), k, p, n); });
    const Bytes fromClassic =
        Block(0, [](uint32_t k, void *p, int32_t n) { return TTRGetLastProcessing(k, p, n); });
    ASSERT_EQ(fromA.size(), 1062u);
    // Picture and parameters were the same, so the blocks can differ only through the curve.
    EXPECT_NE(fromA, fromClassic);
    Engine c = NewEngine();
    uint32_t kind = 99;
    // A successful restore returns the number of bytes it took, here the whole block.
    EXPECT_EQ(TTREngineSetLastProcessing(c.get(), &kind, fromA.data(), static_cast<int32_t>(fromA.size())),
              1062);
    EXPECT_EQ(available(c.get())[0], -1);
    // Reads the classic block again: restoring into c must not have reached the built-in engine.
    EXPECT_EQ(Block(0, [](uint32_t k, void *p, int32_t n) { return TTRGetLastProcessing(k, p, n); }),
              fromClassic);

    const std::string file = dir_.File("a.hvp");
    ASSERT_EQ(TTREngineSaveLastProcessing(a.get(), file.c_str(), 0), TTR_OK);
    Engine d = NewEngine();
    ASSERT_EQ(TTREngineLoadLastProcessing(d.get(), file.c_str(), &kind), TTR_OK);
    EXPECT_EQ(available(d.get())[0], -1);
    // b holds nothing of kind 1, so the save is refused. The path is that of a's file, which the
    // preset below still has to load, so the refusal must also leave that file intact.
    EXPECT_EQ(TTREngineSaveLastProcessing(b.get(), file.c_str(), 1), TTR_NOTHING_STORED);

    // Presets: loaded into one engine only.
    ASSERT_EQ(TTREngineSetPresetFile(d.get(), file.c_str()), TTR_OK);
    Bytes bitmap = test::MakeBitmap(5, 3);
    test::EngineCalls inB(b.get()), inD(d.get());
    // The two engines without a preset come first, then d. ApplyPresetTo goes through the classic
    // exports, the other two through their engines.
    EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_NO_PRESET);
    EXPECT_EQ(inB.ApplyPreset(bitmap), TTR_NO_PRESET);
    EXPECT_EQ(inD.ApplyPreset(bitmap), TTR_OK);

    // And the classic state is not seen by a new engine.
    Engine fresh = NewEngine();
    test::EngineCalls inFresh(fresh.get());
    // By now the built-in engine holds a kind 0 object, so an engine that started as a copy of it
    // would show a flag here.
    EXPECT_EQ(available(fresh.get()), none);
    EXPECT_EQ(inFresh.ApplyPreset(bitmap), TTR_NO_PRESET);
}

// Covers the status calls, the calls that return a flag or a size, and the void calls, which can
// only be judged by what they leave unchanged.
TEST_F(Engines, NullEngineIsRefused) {
    TCorrectionParams params{};
    TRepeatParams repeat{};
    TAreaColorParams area{};
    TAreasColorParams areas{};
    TPreviewParams preview{};
    uint32_t kind = 77;
    uint8_t block[8] = {};
    // The functions have different parameters, so each call is wrapped in a lambda to fit one
    // table. Calls returning a status expect 1, the bad-argument status; those returning a flag or
    // a byte count expect 0.
    struct Case {
        const char *name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    const Case cases[] = {
        {"operation", [&] { return TTREngineDoImageOperation(nullptr, 0, &params, nullptr, nullptr); }, 1},
        {"repeat", [&] { return TTREngineDoRepeatedImageOperation(nullptr, 0, &repeat, nullptr, nullptr); },
         1},
        {"available", [&] { return TTREngineIsRepeatedOperationAvailable(nullptr, 0); }, 0},
        {"colour", [&] { return TTREngineExtractImageColor(nullptr, &area); }, 1},
        {"save", [&] { return TTREngineSaveLastProcessing(nullptr, "x", 0); }, 1},
        {"load", [&] { return TTREngineLoadLastProcessing(nullptr, "x", &kind); }, 1},
        {"preset file", [&] { return TTREngineSetPresetFile(nullptr, "x"); }, 1},
        {"apply preset", [&] { return TTREngineApplyPresetCorrection(nullptr, nullptr); }, 1},
        {"regions colour", [&] { return TTREngineExtractImageRegionsColor(nullptr, &areas); }, 1},
        {"preview", [&] { return TTREngineDoImageOperationPreview(nullptr, 0, &preview); }, 1},
        {"get block", [&] { return TTREngineGetLastProcessing(nullptr, 0, nullptr, 0); }, 0},
        {"set block", [&] { return TTREngineSetLastProcessing(nullptr, &kind, block, sizeof block); }, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    // Both the load and the set-block call were given the address of kind, so the starting value
    // 77 would reveal a write by either.
    EXPECT_EQ(kind, 77u) << "nothing is written for a null engine";
    const TCurveSetting setting{ctCircle, 0.5f};
    TTREngineSetCurve(nullptr, &setting);
    // The odd starting values show whether the getter wrote anything: with no engine to read from,
    // the record must keep them.
    TCurveSetting out{99, 9.0f};
    TTREngineGetCurve(nullptr, &out);
    EXPECT_EQ(out.CurveType, 99u);
    TTREngineSetDecryptionKey(nullptr, &out);
    TTRFreeEngine(nullptr);
    // Had the setter above fallen back to the built-in engine, this would read ctCircle.
    TTRGetCurve(&out);
    EXPECT_EQ(out.CurveType, static_cast<uint32_t>(ctBezier)) << "the built-in engine is not a stand-in";
}

// Keeps the progress values of one call and can cancel it. The callback is static and reaches its
// log only through the user pointer, which is what the tests check.
struct UserLog {
    std::vector<double> values;
    int cancelAt = 0;
    static int32_t TTR_CALL Callback(void *user, double progress) {
        auto *log = static_cast<UserLog *>(user);
        log->values.push_back(progress);
        // The value is added before the count is compared, so cancelAt = 3 cancels at the third
        // report and still keeps it. With cancelAt = 0 nothing is cancelled, since the count is at
        // least 1 here.
        return static_cast<int>(log->values.size()) == log->cancelAt ? 0 : 1;
    }
};

TEST_F(Engines, ProgressCarriesTheHostPointer) {
    Engine engine = NewEngine();
    Scene scene;
    UserLog first, second;
    ASSERT_EQ(TTREngineDoImageOperation(engine.get(), 0, &scene.params, UserLog::Callback, &first), TTR_OK);
    // One report for each row: 8 rows, 8 values, from 0.125 up to 1.0. Eighths are exact in a
    // double, so they can be compared with ==.
    ASSERT_EQ(first.values.size(), static_cast<size_t>(scene.image.Height));
    for (size_t i = 0; i < first.values.size(); ++i)
        EXPECT_EQ(first.values[i], static_cast<double>(i + 1) / scene.image.Height) << "row " << i;
    const Bytes stored = Block(
        0, [&](uint32_t k, void *p, int32_t n) { return TTREngineGetLastProcessing(engine.get(), k, p, n); });

    // Cancelled at the third row: status 3, rows after it untouched, the
    // stored processing kept.
    Scene other;
    // A different gamma from the first call, so that the stored block would change if the
    // cancelled call were to store its own processing.
    other.params.Gamma = 1.4;
    std::fill(other.dest.begin(), other.dest.end(), 0xEE);
    second.cancelAt = 3;
    EXPECT_EQ(TTREngineDoImageOperation(engine.get(), 0, &other.params, UserLog::Callback, &second),
              TTR_CANCELLED);
    // The cancelling report is the last one; no further row is announced.
    EXPECT_EQ(second.values.size(), 3u);
    EXPECT_TRUE(first.values.size() == static_cast<size_t>(scene.image.Height))
        << "each call its own pointer";
    EXPECT_EQ(Block(0, [&](uint32_t k, void *p,
                           int32_t n) { return TTREngineGetLastProcessing(engine.get(), k, p, n); }),
              stored);

    // Repeats the processing kept from the first call, which is still there because the cancelled
    // one stored nothing.
    TRepeatParams repeat{36, scene.image.Info(), scene.dest.data(), nullptr};
    UserLog third;
    EXPECT_EQ(TTREngineDoRepeatedImageOperation(engine.get(), 0, &repeat, UserLog::Callback, &third), TTR_OK);
    ASSERT_FALSE(third.values.empty());
    EXPECT_EQ(third.values.back(), 1.0);
}

// Fails the first allocation of a creation, then the second, and so on until one succeeds. This
// reaches every point at which creation can run out of memory without knowing their number
// beforehand.
TEST_F(Engines, CreationShortOfMemoryGivesNullAndLeaksNothing) {
    const long live = platform::LiveBlocks();
    for (long n = 1;; ++n) {
        platform::FailAllocationAt(n);
        TTREngine *engine = TTRCreateEngine();
        // Switches the failure off before anything else runs, so that it cannot strike a later
        // allocation.
        platform::FailAllocationAt(0);
        // The first n to succeed lies past the last block that creation asks for, so no allocation
        // was refused this time.
        if (engine != nullptr) {
            EXPECT_EQ(TTREngineIsRepeatedOperationAvailable(engine, 0), 0);
            TTRFreeEngine(engine);
            EXPECT_GT(n, 6) << "the engine and its six objects are each asked for";
            break;
        }
        // Bounds the loop, which would otherwise never end if creation kept failing.
        ASSERT_LT(n, 100);
    }
    // Covers all the attempts together: the blocks of each failed creation and those of the engine
    // that was freed.
    EXPECT_EQ(platform::LiveBlocks(), live);
}

// The second job runs on what the first one left, so blocks that are replaced count as well as
// those held at the end. The inner scope frees the engine before the blocks are counted again.
TEST_F(Engines, FreeingReleasesWhatTheEngineHolds) {
    const long live = platform::LiveBlocks();
    {
        Engine engine = NewEngine();
        test::EngineCalls calls(engine.get());
        test::RunEngineJob(calls, 7, dir_.File(""));
        test::RunEngineJob(calls, 8, dir_.File(""));
    }
    EXPECT_EQ(platform::LiveBlocks(), live);
}

}  // namespace
}  // namespace tintora
