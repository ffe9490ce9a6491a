#pragma once

#include <string>

#include "library/library_files.h"

namespace veltrane {

inline constexpr int kDefaultVoiceLimit = 12;
inline constexpr const char* kVoiceLimitFileName = "MaxVoices.txt";

// The polyphony limit from "MaxVoices.txt" in the installation folder: the number
// its first 127 characters start with (leading blanks, optional sign, digits, as
// atoi reads it); 12 when the file is missing or the number is 0 or absent.
// Negative values are returned as they are. Digits beyond the int range give the
// nearest int. Loading thread, once at construction.
int readVoiceLimit(const std::string& installFolder, LibraryFiles& files = diskFiles());

}  // namespace veltrane
