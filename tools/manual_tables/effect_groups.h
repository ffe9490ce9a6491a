#pragma once

#include <string>
#include <vector>

#include "engine/effect_chains.h"

namespace veltrane::manual {

// Effect types that are built alike: the same blocks in the same order, the
// same values taken in place of the knobs, differing at most in the filter-bank
// kind. Consecutive types of the effect list with the same build form a group.
struct EffectGroup {
    std::string title;       // the build, in words, e.g. "Resonator (FEEDBACK fixed at 0.75), then filter bank"
    std::vector<int> types;  // effect type indices (0-based), ascending and consecutive
    bool bankKindVaries = false;
};

std::vector<EffectGroup> effectGroups();

// The build of one effect type in words, with its filter-bank kind when it has
// one (e.g. "cross-fade between filter bank A1 and flanger").
std::string describeChain(const EffectChain& chain);

// "A1", "A2", "A3", "A4", "BP1", "BP2", "B1", "B2".
const char* bankKindName(int kind);

// The menu name of effect type t without its leading number ("Resonator+FbA1").
std::string effectNameWithoutNumber(int t);

}  // namespace veltrane::manual
