#pragma once

// A SynthPlugin built directly, with stages and a loader of the test's own in
// place of the engine, and a host callback that answers like a 2.4 host. Each
// plug-in gets an empty installation folder and settings of its own; tests
// that build one themselves run inside sandbox_environment.cpp's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "integration/install_fixture.h"
#include "plugin/synth_plugin.h"

namespace veltrane::testing {

inline VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Renders silent blocks of `frames`, as an audio thread goes on while the
// plug-in's loader thread loads, until the selected set is the loaded one, so
// the next block sounds; false when that took more than a few seconds.
inline bool renderUntilLoaded(SynthPlugin& plugin, uint32_t frames = 512) {
    std::vector<float> left(frames), right(frames);
    float* outputs[] = {left.data(), right.data()};
    for (int i = 0; i < 5000; ++i) {
        if (plugin.loadedSampleSet.load() == plugin.selectedSampleSet() && !plugin.reloadWaitingForLoad()) return true;
        plugin.processReplacing(nullptr, outputs, static_cast<VstInt32>(frames));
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

// A host's VstEvents block for a list of MIDI events, with a slot for each.
class EventList {
public:
    explicit EventList(std::vector<VstMidiEvent> events)
        : events_(std::move(events)), block_(2 + events_.size() + 2) {
        auto* list = reinterpret_cast<VstEvents*>(block_.data());
        list->numEvents = static_cast<VstInt32>(events_.size());
        list->reserved = 0;
        VstEvent** slots = list->events;
        for (std::size_t i = 0; i < events_.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&events_[i]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(block_.data()); }

private:
    std::vector<VstMidiEvent> events_;
    std::vector<VstIntPtr> block_;  // numEvents, reserved, then the slots
};

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh installation folder for each plug-in: none reads the
        // controller map that an earlier one wrote at its end.
        plugin.reset();
        install = std::make_unique<InstallFixture>();
        plugin = std::make_unique<SynthPlugin>(quietHost);
        stages = std::make_unique<RecordingStages>(plugin->ctx);
        plugin->setSliceStages(stages.get());
        plugin->setSampleSetLoader(&loader);
    }

    void renderReplacing(uint32_t frames, float fill = 0.0f) {
        StereoBlock block(frames, fill);
        plugin->processReplacing(nullptr, block.outputs(), static_cast<VstInt32>(frames));
        ASSERT_TRUE(block.guardIntact());
    }

    // Runs the blocks of the initial hand-over (one silent, one that loads) so
    // that the next block renders.
    void warmUp() {
        renderReplacing(64);
        renderReplacing(64);
        ASSERT_EQ(plugin->loadedSampleSet.load(), plugin->selectedSampleSet());
        stages->clear();
        loader.loads.clear();
    }

    std::unique_ptr<InstallFixture> install;
    RecordingLoader loader;
    std::unique_ptr<SynthPlugin> plugin;
    std::unique_ptr<RecordingStages> stages;
};

}  // namespace veltrane::testing
