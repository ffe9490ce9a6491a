#pragma once

#include <optional>
#include <string>

namespace veltrane {

// The size in bytes of the regular file at `path` when it opens for reading;
// nullopt when it is missing, is a folder, a device or a pipe, or cannot be
// opened. Opening never blocks (a FIFO on Linux) and the file is closed again.
// Not for the audio thread.
std::optional<long long> readableFileSize(const std::string& path);

}  // namespace veltrane
