#pragma once

// A SynthPlugin built directly, with stages and a loader of the test's own in
// place of the engine, and no front end. Each
// plug-in gets an empty installation folder and settings of its own; tests
// that build one themselves run inside sandbox_environment.cpp's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "integration/install_fixture.h"
#include "platform/vst2/aeffect.h"
#include "formats/vst2/vst2_plugin.h"
#include "plugin/synth_plugin.h"

namespace veltrane::testing {

// The instrument's state that tests set up or look at, reached through the
// seam the class opens for them.
struct Internals {
    EngineContext& ctx;
    std::array<float, kProgramParamCount>& liveParams;
    std::array<int32_t, kControllerCount>& controllerMap;
    int32_t& pedalUp;
    int32_t& learnController;
    int32_t& learnParameter;
    int32_t& maxVoices;
    std::atomic<int32_t>& loadedSampleSet;
    std::atomic<int32_t>& sampleSetLoadDelay;
    std::atomic<bool>& editorOpen;
    int32_t& currentGroup;
    int32_t& currentSlot;
};

inline VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A host's processReplacing on the instrument: a negative count renders nothing.
inline void renderBlock(SynthPlugin& plugin, float** outputs, int32_t frames) {
    plugin.render(outputs[0], outputs[1], frames > 0 ? static_cast<uint32_t>(frames) : 0);
}

}  // namespace veltrane::testing

namespace veltrane {

struct SynthPluginInternals {
    static testing::Internals of(SynthPlugin& p) {
        return {p.ctx_,        p.liveParams_,      p.controllerMap_,
                p.pedalUp_,    p.learnController_, p.learnParameter_,
                p.maxVoices_,  p.loadedSampleSet_, p.sampleSetLoadDelay_,
                p.editorOpen_, p.currentGroup_,    p.currentSlot_};
    }
};

}  // namespace veltrane

namespace veltrane::testing {

inline Internals internals(SynthPlugin& plugin) { return SynthPluginInternals::of(plugin); }

// Renders silent blocks of `frames`, as an audio thread goes on while the
// plug-in's loader thread loads, until the selected set is the loaded one, so
// the next block sounds; false when that took more than a few seconds.
inline bool renderUntilLoaded(SynthPlugin& plugin, uint32_t frames = 512) {
    std::vector<float> left(frames), right(frames);
    float* outputs[] = {left.data(), right.data()};
    for (int i = 0; i < 5000; ++i) {
        if (plugin.loadedSampleSet() == plugin.selectedSampleSet() && !plugin.reloadWaitingForLoad()) return true;
        renderBlock(plugin, outputs, static_cast<VstInt32>(frames));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

enum StageId : int { kVoices, kEnsemble, kEffects, kDcOffset, kDelays, kVolume };

struct StageCall {
    int stage;
    uint32_t first;
    uint32_t count;
    uint32_t sliceIndex;   // as the stage saw it
    uint32_t sampleClock;  // as the stage saw it
};

// Records every call; renderVoices adds `addValue` to both outputs, and the
// stage `throwStage` throws on its `throwOnCall`-th call (counted from 0).
class RecordingStages : public SliceStages {
public:
    explicit RecordingStages(const EngineContext& ctx) : ctx_(ctx) {}

    void renderVoices(float* l, float* r, uint32_t first, uint32_t count) override {
        record(kVoices, first, count);
        for (uint32_t i = first; i < first + count; ++i) {
            l[i] += addValue;
            r[i] += addValue;
        }
    }
    void renderEnsemble(float*, float*, uint32_t first, uint32_t count) override { record(kEnsemble, first, count); }
    void renderEffects(float*, float*, uint32_t first, uint32_t count) override { record(kEffects, first, count); }
    void removeDcOffset(float*, float*, uint32_t first, uint32_t count) override { record(kDcOffset, first, count); }
    void renderDelays(float*, float*, uint32_t first, uint32_t count) override { record(kDelays, first, count); }
    void applyVolume(float*, float*, uint32_t first, uint32_t count) override { record(kVolume, first, count); }
    void resetEngine() override { ++resets; }
    void allNotesOff() override { notesOff.fetch_add(1, std::memory_order_relaxed); }

    // Slice lengths seen by the first stage.
    std::vector<uint32_t> slices() const {
        std::vector<uint32_t> out;
        for (const StageCall& c : calls)
            if (c.stage == kVoices) out.push_back(c.count);
        return out;
    }
    void clear() {
        calls.clear();
        resets = 0;
    }

    std::vector<StageCall> calls;
    int resets = 0;
    std::atomic<int> notesOff{0};
    float addValue = 0.0f;
    int throwStage = -1;
    int throwOnCall = -1;

private:
    void record(int stage, uint32_t first, uint32_t count) {
        const int nth = callsOf(stage);
        calls.push_back({stage, first, count, ctx_.sliceIndex, ctx_.sampleClock});
        if (stage == throwStage && nth == throwOnCall) throw std::runtime_error("stage failure");
    }
    int callsOf(int stage) const {
        int n = 0;
        for (const StageCall& c : calls) n += c.stage == stage;
        return n;
    }
    const EngineContext& ctx_;
};

class RecordingLoader : public SampleSetLoader {
public:
    void loadSampleSet(int32_t set) override { loads.push_back(set); }
    std::vector<int32_t> loads;
};

// Two host channels with a guard value past the block, so writes past the end show.
struct StereoBlock {
    explicit StereoBlock(uint32_t frames, float fill = 0.0f)
        : left(frames + kGuard, fill), right(frames + kGuard, fill), frames(frames) {
        for (uint32_t i = frames; i < frames + kGuard; ++i) left[i] = right[i] = kGuardValue;
        ptrs[0] = left.data();
        ptrs[1] = right.data();
    }
    float** outputs() { return ptrs; }
    bool guardIntact() const {
        for (uint32_t i = frames; i < frames + kGuard; ++i)
            if (left[i] != kGuardValue || right[i] != kGuardValue) return false;
        return true;
    }
    bool allEqual(float v) const {
        for (uint32_t i = 0; i < frames; ++i)
            if (left[i] != v || right[i] != v) return false;
        return true;
    }
    static constexpr uint32_t kGuard = 8;
    static constexpr float kGuardValue = 12345.0f;
    std::vector<float> left, right;
    float* ptrs[2];
    uint32_t frames;
};

// A host's list of MIDI events as the instrument receives it: an event before
// the block on its first frame, as the VST 2 front end hands it on.
class EventList {
public:
    explicit EventList(const std::vector<VstMidiEvent>& events) {
        for (const VstMidiEvent& e : events)
            messages_.push_back({static_cast<uint8_t>(e.midiData[0]), static_cast<uint8_t>(e.midiData[1]),
                                 static_cast<uint8_t>(e.midiData[2]),
                                 static_cast<uint32_t>(e.deltaFrames > 0 ? e.deltaFrames : 0)});
    }
    std::span<const MidiMessage> get() const { return messages_; }

private:
    std::vector<MidiMessage> messages_;
};

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh installation folder for each plug-in: none reads the
        // controller map that an earlier one wrote at its end.
        host.reset();
        install = std::make_unique<InstallFixture>();
        host = std::make_unique<Vst2Plugin>(quietHost);
        plugin = &host->instrument();
        stages = std::make_unique<RecordingStages>(internals(*plugin).ctx);
        plugin->setSliceStages(stages.get());
        plugin->setSampleSetLoader(&loader);
    }

    void renderReplacing(uint32_t frames, float fill = 0.0f) {
        StereoBlock block(frames, fill);
        renderBlock(*plugin, block.outputs(), static_cast<VstInt32>(frames));
        ASSERT_TRUE(block.guardIntact());
    }

    // Runs the blocks of the initial hand-over (one silent, one that loads) so
    // that the next block renders.
    void warmUp() {
        renderReplacing(64);
        renderReplacing(64);
        ASSERT_EQ(internals(*plugin).loadedSampleSet.load(), plugin->selectedSampleSet());
        stages->clear();
        loader.loads.clear();
    }

    std::unique_ptr<InstallFixture> install;
    RecordingLoader loader;
    // The instrument inside its VST 2 front end: host-boundary cases (names into
    // buffers, chunks, event lists) go through host, the rest to the instrument.
    std::unique_ptr<Vst2Plugin> host;
    SynthPlugin* plugin = nullptr;
    std::unique_ptr<RecordingStages> stages;
};

}  // namespace veltrane::testing
