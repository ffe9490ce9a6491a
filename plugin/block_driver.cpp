#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "platform/os/sleep.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

// Zeroes frames 0..frames-1 of both channels.
void clearOutputs(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    std::memset(left, 0, frames * sizeof(float));
    std::memset(right, 0, frames * sizeof(float));
}

// A negative frame count from a host means nothing to render.
uint32_t frameCount(VstInt32 sampleFrames) { return sampleFrames > 0 ? static_cast<uint32_t>(sampleFrames) : 0; }

bool haveStereoOutputs(float** outputs) { return outputs && outputs[0] && outputs[1]; }

}  // namespace

uint32_t sliceLength(float sampleRate) {
    const double frames = static_cast<double>(sampleRate) * static_cast<double>(0.01f);
    if (!(frames >= 1.0)) return 0;  // below 100 Hz, zero, negative, or not a number
    if (frames >= static_cast<double>(kMaxSliceFrames)) return kMaxSliceFrames;
    return static_cast<uint32_t>(frames);
}

int32_t SynthPlugin::selectedSampleSet() const {
    const float value = ctx.param(kMultisample);
    if (!(value > -2.0e9f && value < 2.0e9f)) return kNoSampleSet;  // also NaN
    const int32_t set = wholeParam(value);
    return set < 0 ? kNoSampleSet : set;
}

void SynthPlugin::resetEngine() {
    if (stages_) stages_->resetEngine();
}

void SynthPlugin::applyPendingEngineReset() {
    if (engineResetPending_.exchange(false, std::memory_order_acq_rel)) resetEngine();
}

void SynthPlugin::reloadSampleSet(int32_t selected) {
    resetEngine();
    // Only if nobody moved the marker meanwhile (the editor takes over with -1).
    int32_t expected = kSampleSetReloadRequested;
    if (!loadedSampleSet.compare_exchange_strong(expected, selected)) return;
    // The load runs here, on the audio thread, inside the block.
    if (loader_) loader_->loadSampleSet(selected);
}

// The reload a program selection asked for while another thread loaded, once
// that load has ended; what loadedSampleSet holds for this block.
int32_t SynthPlugin::takeReloadAfterLoading(int32_t loaded) {
    if (loaded == kSampleSetLoading || !reloadAfterLoading_.load()) return loaded;
    if (!reloadAfterLoading_.exchange(false)) return loaded;
    int32_t expected = loaded;
    if (loadedSampleSet.compare_exchange_strong(expected, kSampleSetReloadRequested)) return kSampleSetReloadRequested;
    // Another load began meanwhile: the request waits for its end too.
    if (expected == kSampleSetLoading) reloadAfterLoading_.store(true);
    return expected;
}

void SynthPlugin::waitForAudioOutsideBlock() const {
    // The caller's store of the marker comes before these loads (all sequentially
    // consistent): a call that was not yet inside has to see the marker, and one
    // that was inside is waited for until it, or any later one, has ended.
    const uint32_t ended = audioCallsEnded_.load();
    while (audioCallsInside_.load() != 0 && audioCallsEnded_.load() == ended) sleepMilliseconds(1);
}

void SynthPlugin::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
    AudioCallScope inside(*this);
    if (!haveStereoOutputs(outputs)) return;
    const uint32_t frames = frameCount(sampleFrames);
    float* left = outputs[0];
    float* right = outputs[1];

    applyPendingEngineReset();
    if (!firstSliceRendered_) ctx.sampleRate = getSampleRate();
    clearOutputs(left, right, frames);

    const int32_t selected = selectedSampleSet();
    const int32_t loaded = takeReloadAfterLoading(loadedSampleSet.load());
    if (selected != loaded) {
        // Silent while the selected set is not the loaded one.
        if (loaded == kSampleSetLoading) return;
        if (sampleSetLoadDelay.fetch_sub(1) > 1) return;  // still above 0 after the decrement
        if (loaded == kSampleSetReloadRequested) reloadSampleSet(selected);
        return;
    }
    renderSlices(left, right, frames);
}

void SynthPlugin::process(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
    AudioCallScope inside(*this);
    if (!haveStereoOutputs(outputs)) return;
    const uint32_t frames = frameCount(sampleFrames);
    float* left = outputs[0];
    float* right = outputs[1];

    applyPendingEngineReset();
    if (!firstSliceRendered_) ctx.sampleRate = getSampleRate();

    const int32_t selected = selectedSampleSet();
    const int32_t loaded = takeReloadAfterLoading(loadedSampleSet.load());
    if (selected != loaded) {
        // Accumulating, but a silent block still overwrites what the host holds.
        clearOutputs(left, right, frames);
        if (loaded == kSampleSetReloadRequested) reloadSampleSet(selected);
        return;
    }
    renderSlices(left, right, frames);
}

void SynthPlugin::renderSlices(float* left, float* right, uint32_t frames) {
    uint32_t slice = sliceLength(ctx.sampleRate);
    if (slice >= frames) slice = frames;
    if (slice == 0) return;  // an empty block, or a rate below 100 Hz

    engine_->voices.voices.clampToBlock(ctx, frames);
    uint32_t first = 0;
    ctx.sliceIndex = ctx.sampleClock / slice;
    do {
        runStages(left, right, first, slice);
        firstSliceRendered_ = true;
        ctx.sampleClock += slice;  // wraps modulo 2^32
        ctx.sliceIndex = ctx.sampleClock / slice;
        first += slice;
        if (first + slice >= frames) slice = frames - first;
    } while (slice > 0);
}

// Each stage is guarded on its own: whatever one throws, the engine's signal
// state is cleared and the slice goes on with the next stage.
void SynthPlugin::runStages(float* left, float* right, uint32_t first, uint32_t count) {
    if (!stages_) return;
    using Stage = void (SliceStages::*)(float*, float*, uint32_t, uint32_t);
    static constexpr Stage kOrder[] = {
        &SliceStages::renderVoices,   &SliceStages::renderEnsemble, &SliceStages::renderEffects,
        &SliceStages::removeDcOffset, &SliceStages::renderDelays,   &SliceStages::applyVolume,
    };
    for (Stage stage : kOrder) {
        try {
            (stages_->*stage)(left, right, first, count);
        } catch (...) {
            try {
                resetEngine();
            } catch (...) {
            }
        }
    }
}

}  // namespace veltrane
