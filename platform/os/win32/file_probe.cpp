#include "platform/os/file_probe.h"

#include <windows.h>

#include "platform/os/win32/win32_paths.h"

namespace veltrane {

std::optional<long long> readableFileSize(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // Sharing everything: the instrument only looks, and must not stop others
    // from writing or replacing the file meanwhile.
    const HANDLE file = ::CreateFileA(win32::withBackslashes(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;  // folders do not open without backup semantics
    std::optional<long long> size;
    LARGE_INTEGER length;
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &length)) size = length.QuadPart;
    ::CloseHandle(file);
    return size;
}

}  // namespace veltrane
