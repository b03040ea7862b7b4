// A mixed job for an engine: operations of every kind, repetitions, blocks,
// files and presets on random pictures, recorded byte for byte. The same job
// run on two engines (or on the built-in engine through the classic exports)
// must leave the same record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tintora.h"

namespace tintora::test {

// The calls of one engine: the engine functions on Engine, or the classic
// exports when Engine is null. Progress values land in the record; with
// exactValues false only whether they rose and ended at 1.0 does, and the
// host never cancels (for engines that split pictures into bands, whose
// progress steps differ from one thread's).
class EngineCalls {
public:
    explicit EngineCalls(TTREngine *engine, bool exactValues = true) : engine_(engine), exact_(exactValues) {}

    int32_t Do(uint32_t kind, void *params, std::vector<double> *progress, int cancelAt = 0);
    int32_t Repeat(uint32_t kind, const TRepeatParams *params, std::vector<double> *progress);
    int32_t Available(uint32_t kind);
    int32_t ExtractColor(TAreaColorParams *params);
    int32_t ExtractRegionsColor(TAreasColorParams *params);
    int32_t Save(const char *file, uint32_t kind);
    int32_t Load(const char *file, uint32_t *kind);
    int32_t SetPreset(const char *file);
    int32_t ApplyPreset(std::vector<uint8_t> &bitmap);
    int32_t Preview(uint32_t kind, const TPreviewParams *params);
    int32_t Get(uint32_t kind, void *buffer, int32_t size);
    int32_t Set(uint32_t *kind, const void *data, int32_t size);
    void SetCurve(const TCurveSetting *setting);
    void GetCurve(TCurveSetting *setting);
    void SetKey(void *key);

private:
    int32_t Finish(int32_t status, std::vector<double> *progress) const;
    TTREngine *engine_;
    bool exact_;
};

// Runs job number seed on the calls, with its files under directory, and
// returns everything the calls gave back. Uses no test assertions, so it may
// run on any thread.
// scale multiplies the sides of the pictures.
std::vector<uint8_t> RunEngineJob(EngineCalls &calls, uint32_t seed, const std::string &directory,
                                  int32_t scale = 1);

}  // namespace tintora::test
