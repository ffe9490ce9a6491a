#pragma once

#include <string>
#include <vector>

#include "library/import/set_builder.h"
#include "library/import/sf2_reader.h"
#include "library/import/source_region.h"

namespace veltrane::import {

enum class SourceKind { soundFont, sfz };

// By the file name's ending (.sf2, .sfz, any case); false for neither.
bool sourceKindOf(const std::string& path, SourceKind& kind);

struct ImportRequest {
    std::string source;  // a .sf2 or .sfz file
    std::string preset;  // SoundFont only: "BANK:PROGRAM" or a preset name; empty: the first preset
    std::string name;    // the set's name; empty: the preset's or the file's
};

// The presets of a SoundFont ("000:000 Yamaha Grand Piano (12 zones)") or the
// groups and regions of an SFZ file, one line each.
bool listSource(const std::string& path, std::vector<std::string>& lines, std::string& error);

// Reads the source and builds the set in memory: nothing is written. False
// with one line "FILE: PLACE: FAULT" in `error`.
bool importSource(const ImportRequest& request, ImportedSet& set, SkipReport& skipped, std::string& error);

// The frames of a SoundFont's regions, for buildSet: a caller that joins the
// regions of several presets into one set reads the font once and builds from
// these. `font` must outlive the provider.
ClipProvider soundFontClips(const SoundFont& font);

}  // namespace veltrane::import
