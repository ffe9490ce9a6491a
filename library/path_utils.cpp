#include "library/path_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

namespace {

// Index of the last separator at position 1 or later, or npos.
std::size_t lastSeparator(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 1;)
        if (isPathSeparator(path[i])) return i;
    return std::string::npos;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string lastPathComponent(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}

std::string nativePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (!isPathSeparator(c)) {
            out += c;
        } else if (out.empty() || out.back() != kPathSeparator) {
            out += kPathSeparator;
        }
    }
    return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return nativePath(folder + kPathSeparator + name);
}

long long fileSizeOf(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not block the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    long long size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) size = st.st_size;
    ::close(fd);
    return size;
}

}  // namespace veltrane
