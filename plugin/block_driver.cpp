#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "platform/os/sleep.h"
#include "plugin/front_end.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

// Zeroes frames 0..frames-1 of both channels.
void clearOutputs(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    std::memset(left, 0, frames * sizeof(float));
    std::memset(right, 0, frames * sizeof(float));
}

// The instance whose audio call this thread is inside, if any.
thread_local const SynthPlugin* tInsideAudioCallOf = nullptr;

}  // namespace

uint32_t sliceLength(float sampleRate) {
    const double frames = static_cast<double>(sampleRate) * static_cast<double>(0.01f);
    if (!(frames >= 1.0)) return 0;  // below 100 Hz, zero, negative, or not a number
    if (frames >= static_cast<double>(kMaxSliceFrames)) return kMaxSliceFrames;
    return static_cast<uint32_t>(frames);
}

int32_t SynthPlugin::selectedSampleSet() const {
    const float value = ctx_.param(kMultisample);
    if (!(value > -2.0e9f && value < 2.0e9f)) return kNoSampleSet;  // also NaN
    const int32_t set = wholeParam(value);
    return set < 0 ? kNoSampleSet : set;
}

AudioCallScope::AudioCallScope(SynthPlugin& plugin) : plugin_(plugin), outer_(tInsideAudioCallOf) {
    plugin_.audioCallsInside_.fetch_add(1);
    tInsideAudioCallOf = &plugin;
}

AudioCallScope::~AudioCallScope() {
    tInsideAudioCallOf = outer_;
    plugin_.audioCallsEnded_.fetch_add(1);
    plugin_.audioCallsInside_.fetch_sub(1);
}

bool SynthPlugin::insideOwnAudioCall() const { return tInsideAudioCallOf == this; }

void SynthPlugin::resetEngineNow() {
    if (stages_) stages_->resetEngine();
}

void SynthPlugin::applyPendingEngineReset() {
    if (engineResetPending_.exchange(false, std::memory_order_acq_rel)) resetEngineNow();
}

void SynthPlugin::reloadSampleSet(int32_t selected) {
    resetEngineNow();
    // Only if nobody moved the marker meanwhile (the editor takes over with -1).
    int32_t expected = kSampleSetReloadRequested;
    if (loader_ && loader_->loadsInBackground()) {
        // Silent, reading no zone, until the loader thread stores the number.
        if (!loadedSampleSet_.compare_exchange_strong(expected, kSampleSetLoading)) return;
        loader_->loadSampleSet(selected);
        // An offline render may wait, and so keeps its first notes.
        if (hostRendersOffline()) waitForLoaderOutsideAudioCall();
        return;
    }
    if (!loadedSampleSet_.compare_exchange_strong(expected, selected)) return;
    if (loader_) loader_->loadSampleSet(selected);
}

bool SynthPlugin::hostRendersOffline() { return frontEnd_ && frontEnd_->rendersOffline(); }

// The loader's gate waits for audio calls to end; this one waits for the loader,
// so it counts as outside meanwhile. It reads no zone while it waits.
void SynthPlugin::waitForLoaderOutsideAudioCall() {
    audioCallsEnded_.fetch_add(1);
    audioCallsInside_.fetch_sub(1);
    loader_->waitUntilLoaded();
    audioCallsInside_.fetch_add(1);
}

// The reload a program selection asked for while another thread loaded, once
// that load has ended; what loadedSampleSet holds for this block.
int32_t SynthPlugin::takeReloadAfterLoading(int32_t loaded) {
    if (loaded == kSampleSetLoading || !reloadAfterLoading_.load()) return loaded;
    if (!reloadAfterLoading_.exchange(false)) return loaded;
    int32_t expected = loaded;
    if (loadedSampleSet_.compare_exchange_strong(expected, kSampleSetReloadRequested)) return kSampleSetReloadRequested;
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

void SynthPlugin::setSampleRate(float rate) { sampleRate_.store(rate, std::memory_order_relaxed); }

float SynthPlugin::sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

bool SynthPlugin::blockSounds(float* left, float* right, uint32_t frames, bool replacing) {
    applyPendingEngineReset();
    if (!firstSliceRendered_) ctx_.sampleRate = sampleRate();
    if (replacing) clearOutputs(left, right, frames);

    const int32_t selected = selectedSampleSet();
    const int32_t loaded = takeReloadAfterLoading(loadedSampleSet_.load());
    if (selected == loaded) return true;
    if (!replacing) {
        // Accumulating, but a silent block still overwrites what the host holds;
        // and no countdown: the reload is asked for at once.
        clearOutputs(left, right, frames);
        if (loaded == kSampleSetReloadRequested) reloadSampleSet(selected);
        return false;
    }
    // Silent while the selected set is not the loaded one.
    if (loaded == kSampleSetLoading) return false;
    if (sampleSetLoadDelay_.fetch_sub(1) > 1) return false;  // still above 0 after the decrement
    if (loaded == kSampleSetReloadRequested) reloadSampleSet(selected);
    return false;
}

void SynthPlugin::render(float* left, float* right, uint32_t frames) {
    AudioCallScope inside(*this);
    if (blockSounds(left, right, frames, true)) renderSlices(left, right, frames);
}

void SynthPlugin::renderAdding(float* left, float* right, uint32_t frames) {
    AudioCallScope inside(*this);
    if (blockSounds(left, right, frames, false)) renderSlices(left, right, frames);
}

void SynthPlugin::renderSlices(float* left, float* right, uint32_t frames) {
    uint32_t slice = sliceLength(ctx_.sampleRate);
    if (slice >= frames) slice = frames;
    if (slice == 0) return;  // an empty block, or a rate below 100 Hz

    engine_->voices.voices.clampToBlock(ctx_, frames);
    uint32_t first = 0;
    ctx_.sliceIndex = ctx_.sampleClock / slice;
    do {
        runStages(left, right, first, slice);
        firstSliceRendered_ = true;
        ctx_.sampleClock += slice;  // wraps modulo 2^32
        ctx_.sliceIndex = ctx_.sampleClock / slice;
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
                resetEngineNow();
            } catch (...) {
            }
        }
    }
}

}  // namespace veltrane
