#pragma once

#include <array>

#include "engine/param_index.h"

namespace veltrane {

// One row per parameter, in index order: what the host is told and where the
// value lives. stored: kept in the program record and in liveParams (0..44);
// applied: copied into liveParams when a program is selected (9..44).
struct ParameterInfo {
    int index;
    const char* name;
    const char* label;
    bool stored;
    bool applied;
};

extern const std::array<ParameterInfo, kParamCount> kParameterTable;

// Label for indices past the table, as for every index from 8 on.
inline constexpr const char* kDefaultParameterLabel = "value";

}  // namespace veltrane
