#include "engine/voices.h"

#include <algorithm>
#include <cmath>

#include "engine/distortion_shaper.h"
#include "engine/engine_context.h"
#include "engine/envelopes.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "engine/sample_zone.h"
#include "engine/voice_filter.h"

namespace veltrane {

namespace {

// Positions stay far inside int32 so that adding a slice never overflows; a
// one-shot voice long past its end just stays past it.
constexpr int32_t kPositionLimit = 0x3FFFFFFF;

int32_t limitPosition(int64_t p) {
    return static_cast<int32_t>(std::clamp<int64_t>(p, -kPositionLimit, kPositionLimit));
}

// trunc() of a position computed in float, defined for every input.
int32_t truncPosition(float p) {
    if (!(p > -static_cast<float>(kPositionLimit))) return std::isnan(p) ? 0 : -kPositionLimit;
    if (!(p < static_cast<float>(kPositionLimit))) return kPositionLimit;
    return static_cast<int32_t>(p);
}

// What the reader follows during one slice, computed once per voice.
struct SliceTargets {
    float amp = 0.0f;
    float cutoff = 0.0f;
    float reso = 0.0f;
    DistortionShaper shaper;
};

// The four readers: looped or one-shot at the sample end, with or without the
// distortion shaper before the filter. Per sample only interpolation, the
// shaper, the filter and the smoothers run.
template <bool Looped, bool Distorted>
void readVoice(VoiceTable& t, uint32_t v, const SampleZone& zone, float ratio, const SliceTargets& s, float* left,
               float* right, uint32_t count, float& guard) {
    const int16_t* data = zone.data;
    const uint32_t length = zone.playLength;
    const float gainLeft = zone.gainLeft;
    const float gainRight = zone.gainRight;
    VoiceFilter filter;
    filter.load(t.filterState[v], t.cutoffSmoothed[v]);
    float amp = t.ampSmoothed[v];
    int32_t position = t.position[v];
    float g = guard;

    for (uint32_t i = 0; i < count; ++i) {
        const float k = filter.advance(s.cutoff, s.reso);
        float x = static_cast<float>(static_cast<int64_t>(position) + i) * ratio;
        int32_t idx = floorToInt(x);
        float frac;
        if constexpr (Looped) {
            if (idx < 0 || static_cast<uint32_t>(idx) >= length) {
                // Wrap to the loop start; the remainder replaces repeated
                // subtraction, which a huge ratio would turn into a hang.
                const uint32_t d = idx < 0 ? 0u : (static_cast<uint32_t>(idx) - length) % length;
                position = truncPosition(static_cast<float>(d) / ratio - static_cast<float>(i));
                idx = static_cast<int32_t>(d);
                frac = 0.0f;  // the fractional part is dropped at the wrap
            } else {
                frac = x - static_cast<float>(idx);
            }
        } else {
            // The rest of the slice gets nothing from a voice past its end.
            if (idx < 0 || static_cast<uint32_t>(idx) + 1u >= length) break;
            frac = x - static_cast<float>(idx);
        }
        // At idx = length - 1 this reads frame length, which the loader keeps.
        const float s0 = static_cast<float>(data[idx]) / 32768.0f;
        const float s1 = static_cast<float>(data[idx + 1]) / 32768.0f;
        float xi = s0 + frac * (s1 - s0) + g;
        if constexpr (Distorted) xi = s.shaper.shape(xi);
        const float y = filter.step(xi, k, g);
        amp = smoothAmplitude(amp, s.amp, g);
        const float out = y * amp + g;
        left[i] += gainLeft * out + g;
        right[i] += gainRight * out + g;
        g = -g;
    }

    guard = g;
    t.previousRatio[v] = ratio;
    t.position[v] = limitPosition(static_cast<int64_t>(position) + count);
    filter.store(t.filterState[v], t.cutoffSmoothed[v]);
    t.ampSmoothed[v] = amp;
}

}  // namespace

bool zoneMatches(int32_t key, float velocity, const SampleZone& zone) {
    // The product is exact in double, so a velocity stored a little below n/127
    // reads as n - 1 (67 of the 128 MIDI velocities do).
    const double scaled = static_cast<double>(velocity) * 127.0;
    // A negative or NaN velocity reads as -1, which no unsigned range holds.
    const int32_t vel = scaled >= 127.0 ? 127 : scaled >= 0.0 ? static_cast<int32_t>(scaled) : -1;
    const uint32_t k = static_cast<uint32_t>(key);
    const uint32_t uv = static_cast<uint32_t>(vel);
    return zone.lowKey <= k && k <= zone.highKey && zone.lowVelocity <= uv && uv <= zone.highVelocity;
}

float semitonesToRatio(float semitones, float sampleRate) {
    float s = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -kSemitoneLimit, kSemitoneLimit);
    float factor = 1.0f;
    while (s > 12.0f || s < 0.0f) {
        if (s > 11.0f) {
            s -= 12.0f;
            factor *= 2.0f;
        } else {
            s += 12.0f;
            factor /= 2.0f;
        }
    }
    return std::exp2(s / 12.0f) * factor * (1.0f - (sampleRate - 44100.0f) / sampleRate);
}

void compactVoices(VoiceTable& t) {
    uint32_t kept = 0;
    for (uint32_t v = 0; v < t.count; ++v) {
        if (!t.held[v] && !t.releasing[v]) continue;
        if (kept != v) t.moveVoice(v, kept);
        ++kept;
    }
    t.count = kept;
}

void VoiceEngine::applyPendingNotesOff() {
    if (allNotesOffRequested_.load(std::memory_order_relaxed) &&
        allNotesOffRequested_.exchange(false, std::memory_order_relaxed))
        voices.allNotesOff();
}

void VoiceEngine::renderVoices(float* left, float* right, uint32_t offset, uint32_t count) {
    applyPendingNotesOff();
    const uint32_t release = releaseLength(ctx_);
    for (uint32_t v = 0; v < voices.count; ++v) {
        if (voices.held[v]) {
            renderVoice(v, ampEnvelope(ctx_, voices, v), left, right, offset, count);
        } else if (voices.releasing[v]) {
            // Frames from the release to the end of this slice, modulo 2^32 so
            // a release across the clock's wrap still ends on time.
            const uint32_t elapsed = ctx_.sampleClock + count - voices.releaseTime[v];
            if (elapsed >= release || voices.killed[v]) {
                // One last pass toward 0 lets the amplitude smoother glide out.
                renderVoice(v, 0.0f, left, right, offset, count);
                voices.releasing[v] = 0;
            } else {
                renderVoice(v, ampEnvelope(ctx_, voices, v), left, right, offset, count);
            }
        }
    }
    compactVoices(voices);
}

void VoiceEngine::renderVoice(uint32_t v, float ampLevel, float* left, float* right, uint32_t offset,
                              uint32_t count) {
    VoiceTable& t = voices;
    const float f = filterEnvelope(ctx_, t, v) * (40000.0f / ctx_.sampleRate);
    const float velo = ctx_.param(kVelo);
    const float fVelo = ctx_.param(kFVelo);
    const float velocity = t.velocity[v];
    SliceTargets s;
    s.amp = velocity * velo * ampLevel + ampLevel * (1.0f - velo);
    s.cutoff = std::min(velocity * fVelo * f + f * (1.0f - fVelo), kMaxCutoffTarget);
    s.reso = ctx_.param(kReso);

    // A zone beyond the loaded set (it changed under the voice) may hold stale data.
    if (!ctx_.zones) return;
    const uint32_t zi = static_cast<uint32_t>(t.zone[v]);
    if (zi >= ctx_.zones->count || zi >= static_cast<uint32_t>(kMaxZones)) return;
    const SampleZone& zone = ctx_.zones->zones[zi];
    if (!zoneMatches(t.key[v], velocity, zone)) return;
    if (!zone.data || zone.playLength == 0) return;

    const int type = effectTypeIndex(ctx_.param(kEffType));
    const bool distorted = usesDistortion(type);

    const float ratio = voicePitchRatio(v, zone);
    if (t.previousRatio[v] == 0.0f) t.previousRatio[v] = ratio;
    // Keeps the read point continuous when the pitch changes.
    if (ratio != t.previousRatio[v])
        t.position[v] = truncPosition(static_cast<float>(t.position[v]) * t.previousRatio[v] / ratio);
    if (distorted) s.shaper = distortionForSlice(ctx_, type);

    float* l = left + offset;
    float* r = right + offset;
    float& g = ctx_.denormalGuard;
    if (zone.looped) {
        if (distorted)
            readVoice<true, true>(t, v, zone, ratio, s, l, r, count, g);
        else
            readVoice<true, false>(t, v, zone, ratio, s, l, r, count, g);
    } else {
        if (distorted)
            readVoice<false, true>(t, v, zone, ratio, s, l, r, count, g);
        else
            readVoice<false, false>(t, v, zone, ratio, s, l, r, count, g);
    }
}

float VoiceEngine::voicePitchRatio(uint32_t v, const SampleZone& zone) {
    // Coarse spans +-12 semitones, Fine +-0.5.
    float tune = (ctx_.param(kCoarse) * 24.0f - 12.0f) + (ctx_.param(kFine) - 0.5f) + zone.tuneOffset;
    bendSmoothed = bendSmoothed * 0.9f + ctx_.pitchBend * 0.1f;
    tune += 2.0f * bendSmoothed;  // bend range +-2 semitones
    tune += vibrato_.step(ctx_);
    // Key 72 (MIDI note 60) plays the sample at its recorded pitch.
    const float semitones = static_cast<float>(voices.key[v] - 72) + zone.keyOffset + tune;
    return semitonesToRatio(semitones, ctx_.sampleRate);
}

void VoiceEngine::resetVoices() {
    for (auto& state : voices.filterState) state = {0.0f, 0.0f, 0.0f, 0.0f};
}

}  // namespace veltrane
