// What every layer driver does with a request it refuses and with every
// allocation made to fail: the status of the stage that refuses it, the
// repeat object of its kind as it was before, and no block left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "process/ProcessUnit.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/LeakCheck.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::TestImage;

// What a driver is asked to do: the image, the destination and the samples;
// Value is the colour or pass count of the layer operations.
struct Request {
    TImageInfo Image;
    void *Dest;
    const TSampleArea *Samples;
    int32_t Count;
    TOperationValue Value;
};

Status RunLayerCorrection(const Request &r, TProgressCallback progress) {
    TCorrectionParams p = test::StretchParams(r.Image, r.Dest, r.Samples, r.Count);
    p.Gamma = 0.7;
    return DoLayerCorrection(p, progress);
}

TLayerOperationParams LayerOperation(const Request &r) {
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = r.Image;
    p.DestBits = r.Dest;
    p.Samples = r.Samples;
    p.SampleCount = r.Count;
    p.Value = r.Value;
    return p;
}

Status RunFill(const Request &r, TProgressCallback progress) {
    return DoLayerTransformation(LayerOperation(r), tkFill, progress);
}

Status RunJpegFilter(const Request &r, TProgressCallback progress) {
    return DoLayerJpegFilter(LayerOperation(r), progress);
}

// One refused request: how it differs from a good one, and the status.
struct Refusal {
    const char *Name;
    void (*Edit)(Request &);
    int CancelAt;  // progress call that cancels, 0 for none
    Status Expected;
};

struct LayerDriver {
    const char *Name;
    uint32_t Kind;  // of its repeat object
    Status (*Run)(const Request &, TProgressCallback);
    TOperationValue Value;
    std::vector<Refusal> Refusals;
    // Allocations reached by a request with two samples, at least, and the
    // ranges it stores.
    long Allocations;
    int32_t StoredRanges;
};

void PrintTo(const LayerDriver &driver, std::ostream *out) {
    *out << driver.Name;
}

void NoCount(Request &r) {
    r.Count = 0;
}
void NoBits(Request &r) {
    r.Image.Bits = nullptr;
}
void NoDestination(Request &r) {
    r.Dest = nullptr;
}
void TwoBytesPerPixel(Request &r) {
    r.Image.BytesPerPixel = 2;
}
void FiveBytesPerPixel(Request &r) {
    r.Image.BytesPerPixel = 5;
}
void ZeroWidth(Request &r) {
    r.Image.Width = 0;
}
void NilSamplesWithACount(Request &r) {
    r.Samples = nullptr;
}
void NegativeCount(Request &r) {
    r.Count = -2;
}
void Unchanged(Request &) {}

// The refusals every layer driver shares, with the status the correction
// and the transformations give; the JPEG filter splits its samples into
// pixels first, and a request without any pixel fails there with 2.
std::vector<Refusal> SharedRefusals(Status noCount) {
    return {
        {"SampleCount 0", NoCount, 0, noCount},
        {"no bits", NoBits, 0, Status::BadArgument},
        {"no destination", NoDestination, 0, Status::BadArgument},
        {"two bytes per pixel", TwoBytesPerPixel, 0, Status::BadArgument},
        {"five bytes per pixel", FiveBytesPerPixel, 0, Status::BadArgument},
        {"zero width", ZeroWidth, 0, Status::BadArgument},
        {"nil samples with a count", NilSamplesWithACount, 0, Status::NoMemory},
        {"cancelled on the first row", Unchanged, 1, Status::Cancelled},
        {"cancelled on the last row", Unchanged, 4, Status::Cancelled},
    };
}

std::vector<Refusal> WithNegativeCount(std::vector<Refusal> refusals) {
    refusals.push_back({"negative count", NegativeCount, 0, Status::NoMemory});
    return refusals;
}

TOperationValue Colour(TPixelBytes c) {
    TOperationValue v{};
    v.Color = c;
    return v;
}

TOperationValue Passes(int32_t n) {
    TOperationValue v{};
    v.Passes = n;
    return v;
}

const LayerDriver kDrivers[] = {
    {"LayerCorrection",
     ioLayerCorrection,
     RunLayerCorrection,
     {},
     WithNegativeCount(SharedRefusals(Status::BadArgument)),
     3,
     2},
    {"Fill", ioLayerFill, RunFill, Colour(PixelBytes(9, 9, 9)),
     WithNegativeCount(SharedRefusals(Status::BadArgument)), 3, 2},
    // The copy of the samples, the ranges and three masks; a range for each
    // of the four pixels of the samples.
    {"JpegFilter", ioLayerJpegFilter, RunJpegFilter, Passes(3), SharedRefusals(Status::NoMemory), 5, 4},
};

// Columns 0..2 brown, 3..5 dark gray, 6..8 light gray, 9..11 blue, 4 rows.
TestImage Picture() {
    TestImage img(12, 4);
    const TPixelBytes columns[4] = {PixelBytes(40, 80, 120), FilledPixel(20), FilledPixel(220),
                                    PixelBytes(200, 100, 50)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) img.Set(x, y, columns[x / 3]);
    return img;
}

// What the repeat object of a kind holds, compared whole.
struct Stored {
    int32_t Available = 0;
    const TColorRange *Block = nullptr;
    int32_t Count = 0;
    std::vector<uint8_t> Bytes;
    bool operator==(const Stored &) const = default;
};

Stored Snapshot(uint32_t kind) {
    TRepeatBase *obj = RepeatObject(kind);
    Stored s;
    s.Available = obj->Available;
    const TRangeBlock *ranges = nullptr;
    if (const auto *layer = dynamic_cast<const TRepeatLayerCorrection *>(obj)) ranges = &layer->Ranges;
    if (const auto *layer = dynamic_cast<const TRepeatLayerRanges *>(obj)) ranges = &layer->Ranges;
    if (ranges != nullptr) {
        s.Block = ranges->Ranges;
        s.Count = ranges->RangeCount;
    }
    if (obj->Available != 0) {
        s.Bytes.resize(static_cast<std::size_t>(obj->SaveToBlock(nullptr, 0)));
        obj->SaveToBlock(s.Bytes.data(), static_cast<int32_t>(s.Bytes.size()));
    }
    return s;
}

class LayerDriverFailures : public test::LeakCheckedTest, public ::testing::WithParamInterface<LayerDriver> {
protected:
    void SetUp() override {
        test::LeakCheckedTest::SetUp();
        // A first processing the failures must leave in place.
        ASSERT_EQ(GetParam().Run(Good(), nullptr), Status::Ok);
        before_ = Snapshot(GetParam().Kind);
        ASSERT_EQ(before_.Available, -1);
    }

    Request Good() { return Request{image_.Info(), dest_.data(), samples_, 1, GetParam().Value}; }

    TestImage image_ = Picture();
    std::vector<uint8_t> dest_ = std::vector<uint8_t>(image_.Bytes.size());
    const TSampleArea samples_[2] = {{0, 0, 1, 1, nullptr, image_.Info(), 10},
                                     {0, 1, 3, 2, nullptr, image_.Info(), 10}};
    Stored before_;
};

TEST_P(LayerDriverFailures, RefusalsKeepTheStoredProcessing) {
    const LayerDriver &driver = GetParam();
    for (const Refusal &c : driver.Refusals) {
        Request r = Good();
        c.Edit(r);
        ProgressLog::Reset(c.CancelAt);
        EXPECT_EQ(driver.Run(r, ProgressLog::Callback), c.Expected) << c.Name;
        EXPECT_TRUE(Snapshot(driver.Kind) == before_) << c.Name;
        EXPECT_EQ(platform::LiveBlocks(), blocksBefore_ + 1) << c.Name << ": only the stored ranges stay";
    }
}

TEST_P(LayerDriverFailures, EveryFailedAllocationGivesStatus2) {
    const LayerDriver &driver = GetParam();
    Request r = Good();
    r.Count = 2;
    long n = 1;
    for (;; ++n) {
        platform::FailAllocationAt(n);
        const Status status = driver.Run(r, nullptr);
        platform::FailAllocationAt(0);
        if (status == Status::Ok) break;
        EXPECT_EQ(status, Status::NoMemory) << "allocation " << n;
        EXPECT_TRUE(Snapshot(driver.Kind) == before_) << "allocation " << n;
        EXPECT_EQ(platform::LiveBlocks(), blocksBefore_ + 1) << "allocation " << n;
        ASSERT_LT(n, 50);
    }
    EXPECT_GE(n, driver.Allocations) << "every allocation of the request was reached";
    EXPECT_EQ(Snapshot(driver.Kind).Count, driver.StoredRanges) << "the successful request is stored";
}

INSTANTIATE_TEST_SUITE_P(LayerDrivers, LayerDriverFailures, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<LayerDriver> &driver) {
                             return driver.param.Name;
                         });

}  // namespace
}  // namespace tintora
