#include "engine/envelopes.h"

#include <algorithm>

#include "engine/engine_context.h"
#include "engine/numeric.h"
#include "engine/voice_table.h"

namespace veltrane {

namespace {

// Linear attack to 1, linear decay to the sustain level, then the sustain
// level. A zero attack or decay is skipped by the comparisons, never divided by.
float attackDecaySustain(float e, float attack, float decay, float sustain) {
    if (e < attack) return e / attack;
    if (attack + decay > e) return sustain + (1.0f - (e - attack) / decay) * (1.0f - sustain);
    return sustain;
}

// Seconds since note-on; a note that starts later in the slice waits at 0.
float secondsSinceStart(float sampleRate, const VoiceTable& t, uint32_t v, uint32_t now) {
    int32_t elapsed = static_cast<int32_t>(now - t.startTime[v]);
    return static_cast<float>(std::max(elapsed, 0)) / sampleRate;
}

float secondsSinceRelease(float sampleRate, const VoiceTable& t, uint32_t v, uint32_t now) {
    return static_cast<float>(now - t.releaseTime[v]) / sampleRate;
}

}  // namespace

float envelopeTime(float v) { return 3.0f * (v < 0.5f ? 0.8f * v * v : 1.6f * (v - 0.5f) + 0.2f); }

float releaseSeconds(float v) { return std::max(33.0f * responseCurve(v), 0.05f); }

float cutoffBase(float cutoff) { return responseCurve(cutoff / 2.0f + 0.5f); }

EnvelopeSettings envelopeSettings(const EngineContext& ctx) {
    EnvelopeSettings e;
    e.attack = envelopeTime(ctx.programParam(kAttack));
    e.decay = envelopeTime(ctx.programParam(kDecay));
    e.sustain = ctx.programParam(kSustain);
    e.release = releaseSeconds(ctx.programParam(kRelease));
    float base = cutoffBase(ctx.programParam(kCutoff));
    if (ctx.programParam(kReso) > 0.01f && base > 0.99f) base = 0.99f;
    e.filterBase = base;
    e.fAttack = envelopeTime(ctx.programParam(kFAttack));
    e.fDecay = envelopeTime(ctx.programParam(kFDecay));
    e.fSustain = ctx.programParam(kFSustain);
    e.fRelease = releaseSeconds(ctx.programParam(kFRelease));
    e.fAmount = ctx.programParam(kFAmount);
    e.fVelo = ctx.programParam(kFVelo);
    return e;
}

EnvelopeLevels envelopeLevels(const EnvelopeSettings& e, float sampleRate, const VoiceTable& t, uint32_t v,
                              uint32_t now) {
    EnvelopeLevels out;
    const float base = e.filterBase;
    if (t.held[v]) {
        const float since = secondsSinceStart(sampleRate, t, v, now);
        out.amp = attackDecaySustain(since, e.attack, e.decay, e.sustain);
        const float env = attackDecaySustain(since, e.fAttack, e.fDecay, e.fSustain);
        float m = e.fAmount * env + e.fVelo * t.velocity[v] * (1.0f - env);
        if (m > 1.0f) m = 1.0f;
        out.filter = base + m * (1.0f - base);
    } else if (t.releasing[v]) {
        const float er = secondsSinceRelease(sampleRate, t, v, now);
        out.amp = er > e.release ? 0.0f : t.ampAtRelease[v] * (1.0f - er / e.release);
        const float d = std::max(0.0f, t.filterAtRelease[v] - base);
        // The filter closes completely once its release is over, even while
        // the amplitude release goes on.
        out.filter = er > e.fRelease ? 0.0f : base + d * (1.0f - er / e.fRelease);
    }
    return out;
}

float ampEnvelope(const EngineContext& ctx, const VoiceTable& t, uint32_t v) {
    return ampEnvelopeAt(ctx, t, v, ctx.sampleClock);
}

float ampEnvelopeAt(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    return envelopeLevels(envelopeSettings(ctx), ctx.sampleRate, t, v, now).amp;
}

float filterEnvelope(const EngineContext& ctx, const VoiceTable& t, uint32_t v) {
    return filterEnvelopeAt(ctx, t, v, ctx.sampleClock);
}

float filterEnvelopeAt(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    return envelopeLevels(envelopeSettings(ctx), ctx.sampleRate, t, v, now).filter;
}

uint32_t releaseLength(const EngineContext& ctx) {
    // At most 33 s; the test keeps the conversion defined for a nonsense rate.
    float samples = ctx.sampleRate * releaseSeconds(ctx.param(kRelease));
    return samples > 0.0f && samples < 4.0e9f ? static_cast<uint32_t>(samples) : 0u;
}

}  // namespace veltrane
