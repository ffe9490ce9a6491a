#pragma once

#include <string>
#include <vector>

#include "library/import/set_builder.h"

namespace veltrane::import {

// The set's definition text: one entry per zone, its loop points and loop kind
// in the entry's spare tokens (see ZoneEntry).
std::string definitionText(const ImportedSet& set);

// A sample file's bytes: headerless little-endian 16-bit frames.
std::vector<unsigned char> sampleBytes(const BuiltSample& sample);

// A name fit for the catalogue and a file name: no brackets, separators or
// control characters, at most 64 characters; "Imported" when nothing is left.
std::string cleanSetName(const std::string& name);

// The catalogue text with entry `set` (0..120) replaced by `entry`; entries
// missing before it are added empty. False when the catalogue would grow past
// what the plug-in reads.
bool replaceCatalogueEntry(const std::string& catalogue, int set, const std::string& entry, std::string& out,
                           std::string& error);

// Writes the set into the installation folder as set `set`: its samples and
// definition in a folder of their own under "imports", each by a temporary file
// and a rename, then the catalogue's line. A failure before the catalogue is
// written removes what was written and leaves the old set whole; no other set
// and no soundpack file is touched. The folder the set held before is removed
// when no other catalogue entry names it.
bool installSet(const std::string& installFolder, int set, const ImportedSet& imported, std::string& where,
                std::string& error);

}  // namespace veltrane::import
