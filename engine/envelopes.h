#pragma once

#include <cstdint>

#include "engine/voice_table.h"

namespace veltrane {

struct EngineContext;

// Attack and decay seconds of a 0..1 parameter: quadratic up to 0.6 s at 0.5,
// then linear to 3 s at 1.
float envelopeTime(float v);

// Release seconds of a 0..1 parameter, 0.05 s at least so a release never
// divides by zero.
float releaseSeconds(float v);

// Filter base coefficient of the Cutoff parameter, before the resonance limit.
float cutoffBase(float cutoff);

// The program's envelope settings, read once per slice: what ampEnvelopeAt
// and filterEnvelopeAt derive from the program record before they look at a voice.
struct EnvelopeSettings {
    float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;  // seconds, sustain 0..1
    float filterBase = 0.0f;  // the cutoff's base coefficient, limited under resonance
    float fAttack = 0.0f, fDecay = 0.0f, fSustain = 0.0f, fRelease = 0.0f;
    float fAmount = 0.0f, fVelo = 0.0f;
};
EnvelopeSettings envelopeSettings(const EngineContext& ctx);

// Both envelopes of voice v at clock time `now`, as ampEnvelopeAt and
// filterEnvelopeAt give them.
// Inline: the voice stage reads it for every voice of every slice.
struct EnvelopeLevels {
    float amp = 0.0f;
    float filter = 0.0f;
};
[[gnu::always_inline]] inline EnvelopeLevels envelopeLevels(const EnvelopeSettings& e, float sampleRate,
                                                            const VoiceTable& voices, uint32_t v, uint32_t now);

// Amplitude envelope level 0..1 of voice v at sampleClock, from the current
// program record. Once per voice per slice and at note events; audio thread.
float ampEnvelope(const EngineContext& ctx, const VoiceTable& voices, uint32_t v);
// The same at clock time `now`, which may lie inside the slice that begins at
// sampleClock (a release that begins on its event's frame), never before a
// release.
float ampEnvelopeAt(const EngineContext& ctx, const VoiceTable& voices, uint32_t v, uint32_t now);

// Filter coefficient target of voice v before the sample-rate and velocity
// scaling, from the current program record. Audio thread.
float filterEnvelope(const EngineContext& ctx, const VoiceTable& voices, uint32_t v);
float filterEnvelopeAt(const EngineContext& ctx, const VoiceTable& voices, uint32_t v, uint32_t now);

// Samples from the start of a release to its end, from the live Release value.
uint32_t releaseLength(const EngineContext& ctx);

namespace envelope_detail {

// Linear attack to 1, linear decay to the sustain level, then the sustain
// level. A zero attack or decay is skipped by the comparisons, never divided by.
[[gnu::always_inline]] inline float attackDecaySustain(float e, float attack, float decay, float sustain) {
    if (e < attack) return e / attack;
    if (attack + decay > e) return sustain + (1.0f - (e - attack) / decay) * (1.0f - sustain);
    return sustain;
}

}  // namespace envelope_detail

// True when both envelopes of a held voice `since` seconds after its start are
// in their sustain branch, where time no longer moves them.
[[gnu::always_inline]] inline bool bothSustained(const EnvelopeSettings& e, float since) {
    return !(since < e.attack) && !(e.attack + e.decay > since) && !(since < e.fAttack) &&
           !(e.fAttack + e.fDecay > since);
}

[[gnu::always_inline]] inline EnvelopeLevels envelopeLevels(const EnvelopeSettings& e, float sampleRate,
                                                            const VoiceTable& t, uint32_t v, uint32_t now) {
    using envelope_detail::attackDecaySustain;
    EnvelopeLevels out;
    const float base = e.filterBase;
    if (t.held[v]) {
        // Seconds since note-on; a note that starts later in the slice waits at 0.
        const int32_t elapsed = static_cast<int32_t>(now - t.startTime[v]);
        const float since = static_cast<float>(elapsed > 0 ? elapsed : 0) / sampleRate;
        out.amp = attackDecaySustain(since, e.attack, e.decay, e.sustain);
        const float env = attackDecaySustain(since, e.fAttack, e.fDecay, e.fSustain);
        float m = e.fAmount * env + e.fVelo * t.velocity[v] * (1.0f - env);
        if (m > 1.0f) m = 1.0f;
        out.filter = base + m * (1.0f - base);
    } else if (t.releasing[v]) {
        const float er = static_cast<float>(now - t.releaseTime[v]) / sampleRate;
        out.amp = er > e.release ? 0.0f : t.ampAtRelease[v] * (1.0f - er / e.release);
        const float d = t.filterAtRelease[v] - base > 0.0f ? t.filterAtRelease[v] - base : 0.0f;
        // The filter closes completely once its release is over, even while
        // the amplitude release goes on.
        out.filter = er > e.fRelease ? 0.0f : base + d * (1.0f - er / e.fRelease);
    }
    return out;
}

}  // namespace veltrane
