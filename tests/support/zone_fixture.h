#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/engine_context.h"
#include "engine/modulation.h"
#include "engine/param_index.h"
#include "engine/sample_zone.h"
#include "engine/voices.h"

namespace veltrane::test {

// A zone of a sine recorded at 44100 Hz. The data holds playLength frames and
// the three the loader keeps after them, all on the same sine.
struct SineZone {
    double frequency = 441.0;  // 100 frames per cycle at 44100 Hz
    float amplitude = 0.5f;    // of full scale
    uint32_t playLength = 44100;
    bool looped = false;
    uint32_t lowKey = 0, highKey = 127;
    uint32_t lowVelocity = 0, highVelocity = 127;
    float gainLeft = 1.0f, gainRight = 1.0f;
    float keyOffset = 0.0f, tuneOffset = 0.0f;
    uint32_t loopStart = 0, loopEnd = 0;  // 0 0: a looped zone loops the whole sample
    bool loopSustain = false;
};

// A small zone table whose sample data it owns. Header only: the test support
// library does not see the engine headers.
class ZoneFixture {
public:
    ZoneFixture() : table_(std::make_unique<ZoneTable>()) {}

    // Appends a zone and returns its index.
    int addSine(const SineZone& sine);
    // Appends a zone with no data, as a zone the loader could not read.
    int addEmpty(uint32_t lowKey = 0, uint32_t highKey = 127);

    // Mutable access counts as a change of the zones.
    ZoneTable& table() {
        ++table_->revision;
        return *table_;
    }
    SampleZone& zone(int i) {
        ++table_->revision;
        return table_->zones[i];
    }

private:
    std::unique_ptr<ZoneTable> table_;
    std::deque<std::vector<int16_t>> samples_;  // a deque keeps earlier buffers in place
};

inline int ZoneFixture::addSine(const SineZone& sine) {
    ++table_->revision;
    const int index = static_cast<int>(table_->count);
    auto& frames = samples_.emplace_back(sine.playLength + 3);
    for (size_t i = 0; i < frames.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * sine.frequency * static_cast<double>(i) / 44100.0;
        frames[i] = static_cast<int16_t>(std::lround(32767.0 * sine.amplitude * std::sin(phase)));
    }
    SampleZone& z = table_->zones[index];
    z.data = frames.data();
    z.playLength = sine.playLength;
    z.frameCount = sine.playLength + 3;
    z.looped = sine.looped ? 1 : 0;
    z.loopStart = sine.loopStart;
    z.loopEnd = sine.loopEnd;
    z.loopSustain = sine.loopSustain ? 1 : 0;
    z.gainLeft = sine.gainLeft;
    z.gainRight = sine.gainRight;
    z.keyOffset = sine.keyOffset;
    z.tuneOffset = sine.tuneOffset;
    z.lowKey = sine.lowKey;
    z.highKey = sine.highKey;
    z.lowVelocity = sine.lowVelocity;
    z.highVelocity = sine.highVelocity;
    ++table_->count;
    return index;
}

inline int ZoneFixture::addEmpty(uint32_t lowKey, uint32_t highKey) {
    ++table_->revision;
    const int index = static_cast<int>(table_->count);
    SampleZone& z = table_->zones[index];
    z = SampleZone{};
    z.lowKey = lowKey;
    z.highKey = highKey;
    z.highVelocity = 127;
    z.gainLeft = z.gainRight = 1.0f;
    ++table_->count;
    return index;
}

// A small engine context at a given rate with its own parameters, the shape
// tables and a zone fixture. Defaults: instant full-level envelopes, the
// shortest release, the filter open, no resonance, no vibrato, no effect.
struct EngineFixture {
    std::array<float, kProgramParamCount> params{};
    ShapeTables shapes;
    ZoneFixture zones;
    EngineContext ctx;

    explicit EngineFixture(float sampleRate = 44100.0f) {
        ParkMiller noise(1);
        buildShapeTables(shapes, noise);
        params[kAttack] = 0.0f;
        params[kDecay] = 0.0f;
        params[kSustain] = 1.0f;
        params[kRelease] = 0.0f;
        params[kVelo] = 0.0f;
        params[kCutoff] = 1.0f;
        params[kReso] = 0.0f;
        params[kFAttack] = 0.0f;
        params[kFDecay] = 0.0f;
        params[kFSustain] = 1.0f;
        params[kFRelease] = 1.0f;
        params[kFAmount] = 1.0f;
        params[kFVelo] = 0.0f;
        params[kCoarse] = 0.5f;
        params[kFine] = 0.5f;
        ctx.sampleRate = sampleRate;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        ctx.shapes = &shapes;
        ctx.zones = &zones.table();
    }

    // The block driver's slice: trunc(rate * 0.01) frames.
    uint32_t sliceLength() const { return static_cast<uint32_t>(ctx.sampleRate * 0.01f); }
};

// Voice engine on an engine fixture, rendered slice by slice as the block
// driver does: the slice index is set before each slice and the clock advanced
// after it.
struct VoiceRig {
    EngineFixture fx;
    Vibrato vibrato;
    VoiceEngine engine{fx.ctx, vibrato};
    std::vector<float> left, right;

    explicit VoiceRig(float sampleRate = 44100.0f) : fx(sampleRate) {}

    // Renders `frames` more frames (replacing left/right) in slices.
    void render(uint32_t frames) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < frames;) {
            const uint32_t n = std::min(slice, frames - first);
            fx.ctx.sliceIndex = fx.ctx.sampleClock / slice;
            engine.renderVoices(left.data(), right.data(), first, n);
            fx.ctx.sampleClock += n;
            first += n;
        }
    }
    // Renders whole slices until the table is empty or `limit` frames passed;
    // returns the frames rendered.
    uint32_t renderUntilSilent(uint32_t limit) {
        const uint32_t slice = fx.sliceLength();
        uint32_t frames = 0;
        while (engine.voices.count > 0 && frames < limit) {
            render(slice);
            frames += slice;
        }
        return frames;
    }
};

}  // namespace veltrane::test
