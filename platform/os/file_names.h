#pragma once

namespace veltrane {

// How file names look on the platform the build targets. Paths are read with
// either separator elsewhere: files written on Windows name sub-folders and
// samples with backslashes.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kExecutableSuffix = "";
#endif

}  // namespace veltrane
