#pragma once

namespace veltrane {

struct EngineContext;

// First effect chain whose voices read through the distortion shaper
// ("78. Distortion"); the two chains from it on modulate the amount.
inline constexpr int kFirstDistortionType = 77;
inline constexpr int kLastModulatedDistortionType = 78;

// EffType as a chain index, (int)(EffType + 0.1). A NaN, infinite or huge value
// reads as -1, a chain that does nothing, instead of an undefined conversion.
int effectTypeIndex(float effType);

inline bool usesDistortion(int effectType) { return effectType >= kFirstDistortionType; }

// Adds a constant +-0.1 square that follows the sign of the sample: EffMix
// moves from the clean sample to the pure sign wave. Set up once per voice per
// slice, applied per sample by the distortion readers.
struct DistortionShaper {
    float dry = 1.0f;     // 1 - EffMix
    float amount = 0.0f;  // weight of the sign component

    float shape(float xi) const { return dry * xi + amount * (xi > 0.0f ? 0.1f : -0.1f); }
};

// The shaper of one voice for this slice; chains 77 and 78 add the effect
// modulator (rate scale 2) to EffMix.
DistortionShaper distortionForSlice(const EngineContext& ctx, int effectType);

}  // namespace veltrane
