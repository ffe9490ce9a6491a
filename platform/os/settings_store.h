#pragma once

#include <optional>
#include <string>

namespace veltrane {

// The instrument's settings, the values of the registry key
// Software\Quillfen\Veltrane under HKEY_CURRENT_USER. Read and written on the
// editor's or the loading thread, never on the audio thread.
//
// Windows: the registry key itself. A read fills a buffer of kRegistryBufferBytes,
// as the instrument has always read it: a longer value is not read at all.
//
// Linux: one text file, settings.txt, in $XDG_CONFIG_HOME/Quillfen/Veltrane/
// (~/.config/... when the variable is unset, empty or not an absolute path). One
// "Name=value" per line; lines without a name and an "=" are read past, names
// compare without regard to ASCII case (as registry value names do), and of two
// lines with the same name the later one counts.

inline constexpr const char* kInstallPathSetting = "InstallPath";
inline constexpr const char* kLatestPathSetting = "LatestPath";

#ifdef _WIN32
inline constexpr const char* kSettingsRegistryKey = "Software\\Quillfen\\Veltrane";
inline constexpr unsigned kRegistryBufferBytes = 1024;
#else
inline constexpr const char* kSettingsFileName = "settings.txt";

// $XDG_CONFIG_HOME/Quillfen/Veltrane (no trailing separator); empty when neither
// the variable nor a home folder is known.
std::string settingsFolder();
std::string settingsFilePath();
#endif

// The value as written (Linux: without its line end; Windows: up to its first
// NUL); nullopt when the file, key or name is missing, or the name is empty, or
// (Windows) the value does not fit the buffer.
std::optional<std::string> readSetting(const std::string& name);

// Stores the value, creating the key (Windows: a REG_SZ value) or the folders
// (0700) and the file (Linux). Linux replaces every line of that name by one at
// the end, keeping the other lines as they are, through a temporary file and a
// rename, so readers see the old or the new file, never a half-written one.
// False, nothing changed, for what isStorableSetting (settings_rules.h) refuses,
// or a failed write.
bool writeSetting(const std::string& name, const std::string& value);

}  // namespace veltrane
