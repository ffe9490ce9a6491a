/*
 * Replaces a file's contents by writing every byte to a ReplacingFile's descriptor and then
 * committing it.
 */
#include "platform/os/file_replace.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/os/replacing_file.h"

namespace veltrane {

namespace {

// One write may take fewer bytes than asked, so the loop advances by n; size 0 succeeds at once.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool replaceFileContents(const std::string& path, const void* data, std::size_t size, unsigned newFileMode) {
    std::string error;
    const auto file = ReplacingFile::open(path, newFileMode, error);
    // Stops at the first failure, so a partly written file is never committed.
    return file && writeAll(file->descriptor(), static_cast<const unsigned char*>(data), size) && file->commit(error);
}

}  // namespace veltrane
