#pragma once

#include <string>
#include <vector>

namespace veltrane::lv2_bundle {

// The bundle's three Turtle files, made from the instrument's own tables: the
// parameter table with the host ranges of the five choices, the effect and
// shape names, and the given names of the sample sets (one per set, in order).
std::string manifestText();
std::string pluginText(const std::vector<std::string>& setNames);
std::string presetsText();

}  // namespace veltrane::lv2_bundle
