#pragma once

#include <string_view>

#include "engine/param_index.h"
#include "library/program_record.h"

namespace veltrane {

// A program that lets set's samples through unchanged but for the volume's 0.5:
// instant attack, full sustain, the shortest release, the filter open, no
// velocity scaling, tuning, ensemble, effect, vibrato or delay. Inline, so the
// test programs that write fixtures need no link to the library.
inline ProgramRecord neutralProgram(int set, std::string_view name = {}) {
    ProgramRecord r{};
    name.copy(r.name, sizeof r.name - 1);  // cut at 23 characters; r{} ends it
    float* p = r.params;
    p[kMultisample] = static_cast<float>(set);
    p[kSustain] = 1.0f;
    p[kCutoff] = 1.0f;
    p[kFSustain] = 1.0f;
    p[kFRelease] = 1.0f;
    p[kFAmount] = 1.0f;
    p[kCoarse] = 0.5f;
    p[kFine] = 0.5f;
    p[kVol] = 0.5f;
    return r;
}

}  // namespace veltrane
