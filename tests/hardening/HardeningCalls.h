// The calls the hardening tests drive through the exports: every operation
// kind, preview and repetition on a small scene, with a confining area so
// that each of them asks for memory, and what the six repeat objects hold,
// as the host fetches it.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/Regions.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora::test {

using Bytes = std::vector<uint8_t>;
using ObjectBlocks = std::array<Bytes, 6>;

// The block of every repeat kind; empty for a kind that holds nothing.
inline ObjectBlocks RepeatObjects() {
    ObjectBlocks all;
    for (uint32_t kind = 0; kind < 6; ++kind) {
        const int32_t n = TTRGetLastProcessing(kind, nullptr, 0);
        if (n <= 0) continue;
        all[kind].assign(static_cast<size_t>(n), 0);
        TTRGetLastProcessing(kind, all[kind].data(), n);
    }
    return all;
}

// A 24 x 16 bottom-up picture of noise with a bluish and a greenish patch, a
// second, top-down 32-bit picture for repetitions, samples in the patches and
// an area with a region that cuts off its right part.
struct Scene {
    TestImage Image{24, 16, 3, 0};
    Bytes Dest;
    TestImage Other{20, 12, 4, 1};
    Bytes OtherDest;
    Region AreaRegion = Region::Rect(0, 0, 18, 16);
    TClipArea Area{2, 1, 22, 15, nullptr};
    TSampleArea Samples[2]{};
    TReferenceArea Gray{8, 6, 12, 9, 0, 2, 0};

    Scene() {
        std::mt19937 rng(7);
        Image.FillRandom(rng);
        Other.FillRandom(rng);
        for (TestImage *image : {&Image, &Other})
            for (int32_t y = 2; y < 9; ++y)
                for (int32_t x = 1; x < 8; ++x) {
                    const auto v = static_cast<uint8_t>((x * 5 + y * 3) % 11);
                    image->Set(x, y,
                               TPixelBytes{{static_cast<uint8_t>(190 + v), static_cast<uint8_t>(80 + v),
                                            static_cast<uint8_t>(40 + v), 255}});
                    image->Set(x + 10, y + 3,
                               TPixelBytes{{static_cast<uint8_t>(40 + v), static_cast<uint8_t>(170 + v),
                                            static_cast<uint8_t>(60 + v), 0}});
                }
        Dest.assign(Image.Bytes.size(), 0);
        OtherDest.assign(Other.Bytes.size(), 0);
        Area.Region = AreaRegion.Handle();
        Samples[0] = TSampleArea{2, 3, 6, 7, nullptr, Image.Info(), 15};
        Samples[1] = TSampleArea{12, 6, 15, 10, nullptr, Image.Info(), 5};
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    TCorrectionParams Correction() {
        TCorrectionParams p{};
        p.Size = 96;
        p.Image = Image.Info();
        p.DestBits = Dest.data();
        p.AutoDetect = 1;
        p.Areas = &Gray;
        p.AreaCount = 1;
        p.WhiteMode = p.BlackMode = 1;
        p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
        p.WhiteTargetMode = p.BlackTargetMode = 1;
        p.MidTarget = TPixelBytes{{128, 128, 128, 128}};
        p.MidTargetMode = 1;
        p.Samples = Samples;
        p.SampleCount = 2;
        p.Area = &Area;
        p.Gamma = 1.4;
        return p;
    }

    TLayerOperationParams Layer(uint32_t kind) {
        TLayerOperationParams p{48, Image.Info(), Dest.data(), Samples, 2, &Area, {}};
        if (kind == ioLayerJpegFilter)
            p.Value.Passes = 2;
        else
            p.Value.Color = TPixelBytes{{30, 140, 220, 90}};
        return p;
    }

    TPreviewParams Preview() {
        const TCorrectionParams c = Correction();
        TPreviewParams p{};
        p.Size = 120;
        p.AnalysisImage = Image.Info();
        p.Image = Other.Info();
        p.DestBits = OtherDest.data();
        p.AutoDetect = c.AutoDetect;
        p.Areas = c.Areas;
        p.AreaCount = c.AreaCount;
        p.WhiteMode = c.WhiteMode;
        p.BlackMode = c.BlackMode;
        p.WhiteTarget = c.WhiteTarget;
        p.BlackTarget = c.BlackTarget;
        p.WhiteTargetMode = c.WhiteTargetMode;
        p.BlackTargetMode = c.BlackTargetMode;
        p.MidTarget = c.MidTarget;
        p.MidTargetMode = c.MidTargetMode;
        p.Samples = Samples;
        p.SampleCount = 2;
        p.Gamma = c.Gamma;
        return p;
    }

    TRepeatParams Repeat() { return TRepeatParams{36, Other.Info(), OtherDest.data(), &Area}; }

    int32_t Operation(uint32_t kind, TProgressCallback progress) {
        if (kind <= ioLayerCorrection) {
            TCorrectionParams p = Correction();
            return TTRDoImageOperation(kind, &p, progress);
        }
        TLayerOperationParams p = Layer(kind);
        return TTRDoImageOperation(kind, &p, progress);
    }
};

// Every repeat object holding what the scene's operation of its kind stores.
inline void FillEveryKind(Scene &scene) {
    for (uint32_t kind = 0; kind < 6; ++kind) scene.Operation(kind, nullptr);
}

// Every repeat object holding a processing that differs from the one the
// scene's operation of its kind would store (another gamma, colour or pass
// count), so that a call that wrongly stores is seen.
inline void FillEveryKindDifferently(Scene &scene) {
    FillEveryKind(scene);
    for (Bytes block : RepeatObjects()) {
        uint32_t kind = 0;
        std::memcpy(&kind, block.data(), 4);
        if (kind <= ioLayerCorrection) {
            const double gamma = 0.6;
            std::memcpy(block.data() + 4 + 1050, &gamma, 8);
        } else {
            const int32_t value = kind == ioLayerJpegFilter ? 1 : 0x00406080;
            std::memcpy(block.data() + 4, &value, 4);
        }
        TTRSetLastProcessing(&kind, block.data(), static_cast<int32_t>(block.size()));
    }
}

struct ImageCall {
    std::string Name;
    bool Stores;    // an operation: success replaces the object of Kind
    bool Progress;  // reports progress, so it can be cancelled
    uint32_t Kind;
    std::function<int32_t(Scene &, TProgressCallback)> Run;
};

// The operations of kinds 0..5, the previews of kinds 0 and 1 (which report
// no progress) and the repetitions of kinds 0..5.
inline std::vector<ImageCall> ImageCalls() {
    std::vector<ImageCall> calls;
    for (uint32_t kind = 0; kind < 6; ++kind)
        calls.push_back({"operation kind " + std::to_string(kind), true, true, kind,
                         [kind](Scene &s, TProgressCallback p) { return s.Operation(kind, p); }});
    for (uint32_t kind = 0; kind < 2; ++kind)
        calls.push_back(
            {"preview kind " + std::to_string(kind), false, false, kind, [kind](Scene &s, TProgressCallback) {
                 const TPreviewParams p = s.Preview();
                 return TTRDoImageOperationPreview(kind, &p);
             }});
    for (uint32_t kind = 0; kind < 6; ++kind)
        calls.push_back({"repetition kind " + std::to_string(kind), false, true, kind,
                         [kind](Scene &s, TProgressCallback p) {
                             const TRepeatParams r = s.Repeat();
                             return TTRDoRepeatedImageOperation(kind, &r, p);
                         }});
    return calls;
}

}  // namespace tintora::test
