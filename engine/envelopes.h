#pragma once

#include <cstdint>

namespace veltrane {

struct EngineContext;
struct VoiceTable;

// Attack and decay seconds of a 0..1 parameter: quadratic up to 0.6 s at 0.5,
// then linear to 3 s at 1.
float envelopeTime(float v);

// Release seconds of a 0..1 parameter, 0.05 s at least so a release never
// divides by zero.
float releaseSeconds(float v);

// Filter base coefficient of the Cutoff parameter, before the resonance limit.
float cutoffBase(float cutoff);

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

}  // namespace veltrane
