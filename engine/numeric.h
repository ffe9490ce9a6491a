#pragma once

#include <array>
#include <cstdint>

namespace veltrane {

// Tiny value added after every recursive state update so that filter and delay
// states never decay into denormals; its sign flips after every processed frame.
inline constexpr float kDenormalGuardStart = 1e-20f;

// (2^(12 i / 4096) - 1) / 4096, rounded to six decimals: the exponential curve
// behind release times, the cutoff mapping, effect rates, reverb tone and volume.
extern const std::array<float, 4096> responseTable;

// Odd-symmetric exponential curve: |x| > 1 saturates at +-1.
inline float responseCurve(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    if (x >= 0.0f) return responseTable[static_cast<int>(x * 4095.0f)];
    if (x < 0.0f) return -responseTable[static_cast<int>(-x * 4095.0f)];
    return 0.0f;  // NaN reads as the curve's centre instead of an out-of-range index
}

// Float to int rounding toward minus infinity. Inside +-32768 it adds 3 * 2^35 as
// a double, whose low word then holds x in 16.16 fixed point (rounded to
// nearest), and shifts that down: one addition and one shift.
int floorToIntWide(float x);

inline int floorToInt(float x) {
    if (x >= -32768.0f && x <= 32767.0f) {
        union {
            double d;
            int32_t w[2];
        } bits;
        bits.d = static_cast<double>(x) + 103079215104.0;
        return bits.w[0] >> 16;
    }
    return floorToIntWide(x);
}

}  // namespace veltrane
