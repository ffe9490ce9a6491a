#pragma once

#include <string>

#include "plugin/slice_stages.h"

namespace veltrane {

class Engine;
class SampleLibrary;

// The block driver's stages as this plug-in's Engine runs them.
class EngineStages final : public SliceStages {
public:
    explicit EngineStages(Engine& engine) : engine_(engine) {}

    void renderVoices(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderEnsemble(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderEffects(float* left, float* right, uint32_t first, uint32_t count) override;
    void removeDcOffset(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderDelays(float* left, float* right, uint32_t first, uint32_t count) override;
    void applyVolume(float* left, float* right, uint32_t first, uint32_t count) override;
    void resetEngine() override;
    // A request: the audio thread ends the voices at its next voice stage, or
    // earlier when processEvents carries it out first.
    void allNotesOff() override;

private:
    Engine& engine_;
};

// The block driver's reload as the multisample library performs it, on the
// audio thread inside the block. The installation folder is the one read at
// construction: the settings store is not read on the audio thread.
class LibraryLoader final : public SampleSetLoader {
public:
    LibraryLoader(SampleLibrary& library, std::string installFolder)
        : library_(library), installFolder_(std::move(installFolder)) {}

    // Whatever the load leaves is what the voices play; nothing it throws
    // reaches the host.
    void loadSampleSet(int32_t set) override;

private:
    SampleLibrary& library_;
    const std::string installFolder_;
};

}  // namespace veltrane
