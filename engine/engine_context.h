#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/param_index.h"

namespace veltrane {

struct ShapeTables;
struct ZoneTable;

// What every stage of the engine reads besides its own state: parameters, the
// clock, the MIDI controllers and the shared numeric state. Owned by the plug-in
// object; the stages hold a reference. Audio thread unless noted.
struct EngineContext {
    // The sample rate of every engine calculation; fixed after the first slice.
    float sampleRate = 44100.0f;
    uint32_t sampleClock = 0;  // frames rendered since construction, wraps
    uint32_t sliceIndex = 0;   // sampleClock / current slice length

    // Written by the host's and the editor's threads, read once per slice here.
    const float* liveParams = nullptr;                 // 45 values
    std::atomic<const float*> programParams{nullptr};  // the current program record's 45 values

    float pitchBend = 0.0f;  // -1..+1, from MIDI
    float modWheel = 0.0f;   // 0..1, from MIDI

    // Per instance rather than process-wide, so two instances on two audio
    // threads never share a written value.
    float denormalGuard = 1e-20f;
    float feedbackGain = 0.0f;  // shared by resonator, flanger and filter bank

    const ShapeTables* shapes = nullptr;
    const ZoneTable* zones = nullptr;

    // Values arrive from patch files, chunks and automation unchecked. A
    // continuous parameter reads within its range 0..1 (NaN as 0), so that no
    // value, however large, can lodge in a recursive state; the stored value
    // stays what was sent. The whole-number ones keep theirs: their readers
    // take one out of range as "none".
    float param(int index) const {
        return sanitized(index,
                         std::atomic_ref<float>(const_cast<float&>(liveParams[index])).load(std::memory_order_relaxed));
    }
    float programParam(int index) const {
        const float* p = programParams.load(std::memory_order_relaxed);
        return sanitized(index, std::atomic_ref<float>(const_cast<float&>(p[index])).load(std::memory_order_relaxed));
    }
    static float sanitized(int index, float v) {
        if (index == kMultisample || index == kEffType || index == kEffShape) return v;
        return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN fails both tests
    }
    float guard() const { return denormalGuard; }
    void flipGuard() { denormalGuard = -denormalGuard; }
};

}  // namespace veltrane
