#pragma once

#include <cstdint>
#include <string>

#include "library/library_files.h"

namespace veltrane {

// "cm.inf" in the installation folder: entry i (45 signed 32-bit little-endian
// integers, no header) is the parameter that MIDI controller i drives, -1 for none.
inline constexpr int kControllerMapEntries = 45;
inline constexpr const char* kControllerMapFileName = "cm.inf";

// Sets every entry to -1, then reads as many whole entries as the file holds, up
// to 45. A missing file or an empty folder leaves all at -1. Loading thread.
void readControllerMap(const std::string& installFolder, int32_t out[kControllerMapEntries],
                       LibraryFiles& files = diskFiles());

// Writes the 180 bytes through a temporary file renamed over "cm.inf", so a failed
// write keeps the old map. False when nothing was written (also for an empty folder,
// which would put the file at the root). Loading thread, at destruction.
bool writeControllerMap(const std::string& installFolder, const int32_t map[kControllerMapEntries],
                        LibraryFiles& files = diskFiles());

}  // namespace veltrane
