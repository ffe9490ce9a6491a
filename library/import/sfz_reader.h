#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "library/import/source_region.h"

namespace veltrane::import {

// Hands the reader the text of an #include'd file, by its path as resolved
// against the folder of the file that names it; false when it cannot be read.
using SfzFileLoader = std::function<bool(const std::string& path, std::string& text)>;

struct SfzGroup {
    std::string where;  // "file:line" of its header
    std::size_t regions = 0;
};

struct SfzInstrument {
    std::vector<SourceRegion> regions;     // the regions that play at note-on, in file order
    std::vector<std::string> samplePaths;  // relative to the main file's folder, '/' separated
    std::vector<int> regionGroup;          // per region, its entry of groups (-1: none)
    std::vector<SfzGroup> groups;
};

inline constexpr std::size_t kMaxSfzRegions = 4096;  // far beyond the 128 zones a set can hold
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxSfzLineChars = 65536;  // a line once its $names are replaced
inline constexpr std::size_t kMaxSfzLines = 1000000;    // lines read, every #include counted

// Reads SFZ text: the headers <control>, <global>, <master>, <group>, <region>,
// #define and #include, and the opcodes we play. Regions that do not play at
// note-on (other triggers, later round robins, other key switches) and opcodes
// we do not play go into `skipped`. False with "file:line: fault" in `error`.
bool readSfz(const std::string& mainPath, const std::string& text, const SfzFileLoader& load, SfzInstrument& out,
             SkipReport& skipped, std::string& error);

// "c4" is 60, "c#4" and "db4" 61; a plain number reads as itself. False when
// the text is neither.
bool sfzNoteNumber(const std::string& text, int& note);

}  // namespace veltrane::import
