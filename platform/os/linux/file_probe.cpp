#include "platform/os/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

std::optional<long long> readableFileSize(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not block the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<long long> size;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<long long>(st.st_size);
    ::close(fd);
    return size;
}

}  // namespace veltrane
