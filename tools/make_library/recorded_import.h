#pragma once

#include <string>

#include "library/import/set_builder.h"
#include "library/import/sf2_reader.h"
#include "recorded_sets.h"

namespace veltrane::make_library {

// Builds a recorded set from the presets its layers name: each layer's regions
// shifted, detuned, narrowed in pan and limited to its notes, all in one set
// with the importer's level staging and zone thinning. False with the place
// when a preset is missing or its samples cannot be read.
bool importRecordedSet(const import::SoundFont& font, const RecordedSet& plan, const std::string& name,
                       import::ImportedSet& out, std::string& error);

}  // namespace veltrane::make_library
