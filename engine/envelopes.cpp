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
float secondsSinceStart(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    int32_t elapsed = static_cast<int32_t>(now - t.startTime[v]);
    return static_cast<float>(std::max(elapsed, 0)) / ctx.sampleRate;
}

float secondsSinceRelease(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    return static_cast<float>(now - t.releaseTime[v]) / ctx.sampleRate;
}

}  // namespace

float envelopeTime(float v) { return 3.0f * (v < 0.5f ? 0.8f * v * v : 1.6f * (v - 0.5f) + 0.2f); }

float releaseSeconds(float v) { return std::max(33.0f * responseCurve(v), 0.05f); }

float cutoffBase(float cutoff) { return responseCurve(cutoff / 2.0f + 0.5f); }

float ampEnvelope(const EngineContext& ctx, const VoiceTable& t, uint32_t v) {
    return ampEnvelopeAt(ctx, t, v, ctx.sampleClock);
}

float ampEnvelopeAt(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    if (t.held[v]) {
        return attackDecaySustain(secondsSinceStart(ctx, t, v, now), envelopeTime(ctx.programParam(kAttack)),
                                  envelopeTime(ctx.programParam(kDecay)), ctx.programParam(kSustain));
    }
    if (t.releasing[v]) {
        float er = secondsSinceRelease(ctx, t, v, now);
        float r = releaseSeconds(ctx.programParam(kRelease));
        if (er > r) return 0.0f;
        return t.ampAtRelease[v] * (1.0f - er / r);
    }
    return 0.0f;
}

float filterEnvelope(const EngineContext& ctx, const VoiceTable& t, uint32_t v) {
    return filterEnvelopeAt(ctx, t, v, ctx.sampleClock);
}

float filterEnvelopeAt(const EngineContext& ctx, const VoiceTable& t, uint32_t v, uint32_t now) {
    float base = cutoffBase(ctx.programParam(kCutoff));
    if (ctx.programParam(kReso) > 0.01f && base > 0.99f) base = 0.99f;
    if (t.held[v]) {
        float env = attackDecaySustain(secondsSinceStart(ctx, t, v, now), envelopeTime(ctx.programParam(kFAttack)),
                                       envelopeTime(ctx.programParam(kFDecay)), ctx.programParam(kFSustain));
        float m = ctx.programParam(kFAmount) * env + ctx.programParam(kFVelo) * t.velocity[v] * (1.0f - env);
        if (m > 1.0f) m = 1.0f;
        return base + m * (1.0f - base);
    }
    if (t.releasing[v]) {
        float d = std::max(0.0f, t.filterAtRelease[v] - base);
        float er = secondsSinceRelease(ctx, t, v, now);
        float fr = releaseSeconds(ctx.programParam(kFRelease));
        // The filter closes completely once its release is over, even while
        // the amplitude release goes on.
        if (er > fr) return 0.0f;
        return base + d * (1.0f - er / fr);
    }
    return 0.0f;
}

uint32_t releaseLength(const EngineContext& ctx) {
    // At most 33 s; the test keeps the conversion defined for a nonsense rate.
    float samples = ctx.sampleRate * releaseSeconds(ctx.param(kRelease));
    return samples > 0.0f && samples < 4.0e9f ? static_cast<uint32_t>(samples) : 0u;
}

}  // namespace veltrane
