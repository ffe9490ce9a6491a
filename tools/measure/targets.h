#pragma once

// The sound targets of a library, each measured by rendering through the
// hosted instrument and printed as a table with PASS or FAIL.

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/measure/fluid_reference.h"
#include "tools/measure/instrument.h"
#include "tools/measure/report.h"
#include "tools/measure/sources.h"
#include "tools/measure/spectrum.h"

namespace veltrane::measure {

struct ProgramInfo {
    int number = 0;
    std::string name;
    int set = 0;
};

// What one key of a set sounds like at velocity 100 on the neutral patch.
struct KeySound {
    int note = 0;
    double levelDb = 0.0;               // loudest 50 ms
    double centroidHz = 0.0;            // of the held part
    double pitchHz = 0.0;               // 0 when none was found
    std::vector<TonePartial> partials;  // of the held part, for a comparison at one harmonic
};

struct SetEntry {
    std::string name;  // as the panel shows it; empty: no catalogue entry
    std::string definitionPath;
};

struct Session {
    HostedInstrument& instrument;
    std::vector<SetEntry> sets;  // index = set number
    std::vector<ProgramInfo> programs;
    SetSources sources;
    FluidReference fluid;
    std::string demoPath;
    std::ostream& progress;
    std::map<int, std::vector<KeySound>> keySweeps;  // filled once, shared by two targets
};

// The sets an installation folder's catalogue names.
std::vector<SetEntry> catalogueSets(const std::string& installFolder);
struct ZoneRange {
    int lowNote, highNote;  // MIDI notes
    int lowVelocity, highVelocity;
};
// The zones of a set's definition file; none when it cannot be read.
std::vector<ZoneRange> zoneRanges(const std::string& definitionPath);
// The MIDI notes at which a set's zones begin (above note 0), from its definition file.
std::vector<int> zoneEdges(const std::string& definitionPath);
// The programs the folder's soundpack banks fill, each with its name and set.
std::vector<ProgramInfo> listPrograms(HostedInstrument& instrument, const std::string& installFolder);

struct Target {
    const char* name;
    const char* summary;  // for --help
    Table (*measure)(Session&);
};
std::span<const Target> targets();

}  // namespace veltrane::measure
