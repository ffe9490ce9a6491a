#include "engine/envelopes.h"

#include <algorithm>

#include "engine/engine_context.h"
#include "engine/numeric.h"
#include "engine/voice_table.h"

namespace veltrane {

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
