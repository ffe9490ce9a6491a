#pragma once

#include <cstddef>
#include <string>

namespace veltrane {

// The instrument's two settings, InstallPath and LatestPath, read as the registry
// values of Software\Quillfen\Veltrane are read: at most kRegistryValueMax
// characters. On Linux they live in the settings store of platform/os. Editor's and
// loading thread only.

inline constexpr std::size_t kRegistryValueMax = 1023;

// True and the text when the value is set and fits; otherwise false and empty text.
bool readRegistryValue(const std::string& name, std::string& text);
// The text, or empty text when the value is unset or longer than the limit.
std::string readRegistryValue(const std::string& name);

// Stores a value (the installation step writes InstallPath, the file selector
// LatestPath). False when it cannot be stored or holds a line end.
bool writeRegistryValue(const std::string& name, const std::string& value);

}  // namespace veltrane
