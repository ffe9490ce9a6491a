#pragma once

#include <string>

#include "platform/os/file_names.h"

namespace veltrane {

inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// The text before the last separator, searching from the end down to the second
// character (a separator in first position does not count); empty when there is none.
std::string folderOf(const std::string& path);

// The text after the last separator found by the same search; empty when there is none.
std::string lastPathComponent(const std::string& path);

// The path with every separator written natively and every run of separators
// made one ("inst//sp1\\Strings" -> "inst/sp1/Strings").
std::string nativePath(const std::string& path);

// folder, one separator, name, as nativePath writes it. An empty folder gives
// "/name", as "%s\%s" gives "\name" on Windows: callers that write files check
// for an empty folder first.
std::string joinPath(const std::string& folder, const std::string& name);

// The size in bytes of a regular file; 0 when it cannot be opened, is not a
// regular file (a folder opens on Linux) or is empty.
long long fileSizeOf(const std::string& path);

}  // namespace veltrane
