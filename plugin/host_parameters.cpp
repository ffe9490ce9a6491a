/*
 * Converts parameter values between the instrument's whole-number choices and the host's 0..1
 * range, with one table of highest numbers deciding which indices are converted and which pass
 * through.
 */
#include "plugin/host_parameters.h"

#include <algorithm>
#include <cmath>

#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "engine/param_index.h"
#include "library/catalogue.h"
#include "library/program_record.h"

namespace veltrane {

int highestChoice(int index) {
    switch (index) {
        case kPatchSelect: return kProgramsPerGroup - 1;
        case kGroupSelect: return kGroupCount - 1;
        case kMultisample: return kSampleSetCount - 1;
        case kEffType: return kEffectTypeCount - 1;
        case kEffShape: return kEffectShapeCount - 1;
        // Zero means "not a choice"; both conversions return early on it, which also avoids
        // dividing by zero.
        default: return 0;
    }
}

float hostParameterValue(int index, float value) {
    const int highest = highestChoice(index);
    if (highest == 0) return value;
    // With a highest of 4, 2.95 reads as 3 and goes out as 0.75, which instrumentParameterValue
    // turns back into 3.
    const int number = std::clamp(wholeParam(value), 0, highest);
    return static_cast<float>(number) / static_cast<float>(highest);
}

float instrumentParameterValue(int index, float hostValue) {
    const int highest = highestChoice(index);
    if (highest == 0) return hostValue;
    const float share = hostValue >= 0.0f ? std::min(hostValue, 1.0f) : 0.0f;  // NaN fails the test
    return std::round(share * static_cast<float>(highest));
}

}  // namespace veltrane
