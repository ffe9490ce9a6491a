#pragma once

#include <cstddef>
#include <string>

namespace veltrane {

// Writes a whole file by way of a temporary file in the same folder, flushed to
// disk and put in place of the target (platform/os/replacing_file.h on Linux), so
// that a failed write (disk full, no rights, a file-size limit) or a killed
// process leaves the old file whole and no temporary file behind.
// Linux: a target that is a symbolic link is replaced at the link's real file, and
// the new file keeps the mode of the old one, or gets `newFileMode` when there was
// none. Windows: the new file keeps the old one's hidden, system and archive
// attributes; `newFileMode` is not used. False on any failure.
bool replaceFileContents(const std::string& path, const void* data, std::size_t size, unsigned newFileMode = 0644);

}  // namespace veltrane
