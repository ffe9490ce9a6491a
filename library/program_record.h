#pragma once

#include <cstddef>

#include "engine/param_index.h"

namespace veltrane {

// One program as it stands in memory and, byte for byte, in bank, soundpack,
// patch and chunk files: a name of at most 23 characters and 45 floats.
struct ProgramRecord {
    char name[24];
    float params[kProgramParamCount];
};

static_assert(sizeof(ProgramRecord) == 204);
static_assert(offsetof(ProgramRecord, name) == 0);
static_assert(offsetof(ProgramRecord, params) == 24);

inline constexpr int kProgramCount = 1024;
inline constexpr int kGroupCount = 16;
inline constexpr int kProgramsPerGroup = 64;
inline constexpr int kProgramNameMax = 23;

}  // namespace veltrane
