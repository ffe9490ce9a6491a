#pragma once

#include <optional>
#include <string>

namespace veltrane {

// The stand-in for the registry key Software\Quillfen\Veltrane on Linux: one text
// file, settings.txt, in $XDG_CONFIG_HOME/Quillfen/Veltrane/ (~/.config/... when the
// variable is unset, empty or not an absolute path). One "Name=value" per line;
// lines without a name and an "=" are read past, names compare without regard to
// ASCII case (as registry value names do), and of two lines with the same name
// the later one counts. Read and written on the editor's or the loading
// thread, never on the audio thread.

inline constexpr const char* kInstallPathSetting = "InstallPath";
inline constexpr const char* kLatestPathSetting = "LatestPath";
inline constexpr const char* kSettingsFileName = "settings.txt";

// $XDG_CONFIG_HOME/Quillfen/Veltrane (no trailing separator); empty when neither
// the variable nor a home folder is known.
std::string settingsFolder();
std::string settingsFilePath();

// The value as written, without its line end; nullopt when the file or the name is
// missing.
std::optional<std::string> readSetting(const std::string& name);

// Replaces every line of that name by one at the end, keeping the other lines as
// they are; creates the folders (0700) and the file. The whole file is replaced
// through a temporary file and a rename, so readers see the old or the new file,
// never a half-written one. False, file unchanged, for a name that is empty or
// holds "=", a name or value holding a line end or a NUL (they would split the
// line and plant a second setting), or a failed write.
bool writeSetting(const std::string& name, const std::string& value);

}  // namespace veltrane
