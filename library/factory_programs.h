#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/program_files.h"
#include "library/program_record.h"

namespace veltrane {

// What kind of instrument a set is, which decides the envelopes, the filter, the
// space around it and the effects that suit it.
enum class SoundKind {
    kPad,
    kStrings,
    kChoir,
    kBrass,
    kWinds,
    kOrgan,
    kKeys,
    kBells,
    kPluck,
    kBass,
    kLead,
    kPercussion
};

// The kind a set's display name names ("GlassBells" is kBells); a name that names
// none falls back on whether the set's samples loop (looped: kPad, one-shot:
// kPluck), and on kKeys when that is not known either.
SoundKind soundKindOf(std::string_view displayName, std::optional<bool> looped);

// The multisample sets soundpack n (0..3) plays: the base sets 0..56 for 0, the
// soundpack's own ranges for 1..3, ascending.
std::vector<int> soundpackSets(int soundpack);

using SoundpackImage = std::array<ProgramRecord, kProgramsPerQuarter>;

// The 256 factory programs of soundpack n for the library in installFolder,
// named by the program-name generator. Pairs of programs share a set and an
// effect; the odd one of a pair is the wider variant (more space, more ensemble).
// Reads the catalogue and the set definitions; deterministic.
SoundpackImage buildFactorySoundpack(const std::string& installFolder, int soundpack);

// Writes "VeltraneSoundpack0.bnk" to "VeltraneSoundpack3.bnk" into installFolder,
// which holds the catalogue and set definitions of the factory library. False
// when any of the four could not be written.
bool writeFactorySoundpacks(const std::string& installFolder);

}  // namespace veltrane
