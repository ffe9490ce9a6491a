#include "platform/os/file_replace.h"

#include <windows.h>

#include "platform/os/win32/win32_paths.h"

namespace veltrane {

namespace {

bool writeAll(HANDLE file, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

}  // namespace

// Windows has no file modes: newFileMode is not used. A file that exists keeps its
// attributes; not ReplaceFileA, which under Wine leaves a backup file behind when
// it fails.
bool replaceFileContents(const std::string& path, const void* data, std::size_t size, unsigned) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::string target = win32::withBackslashes(path);

    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;

    // The temporary file sits beside the target: a move is atomic only within one volume.
    const std::size_t slash = target.find_last_of("\\:");
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    char temporary[MAX_PATH];
    if (folder.size() > MAX_PATH - 14 || ::GetTempFileNameA(folder.c_str(), "vt", 0, temporary) == 0) return false;

    const HANDLE file =
        ::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        ok = writeAll(file, static_cast<const unsigned char*>(data), size);
        ok = ok && ::FlushFileBuffers(file);
        ok = ::CloseHandle(file) && ok;
    }
    // The new file takes the old one's hidden, system and archive attributes.
    constexpr DWORD kCarried =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (ok && exists && (attributes & kCarried) != 0) ok = ::SetFileAttributesA(temporary, attributes & kCarried);
    ok = ok && ::MoveFileExA(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileA(temporary);
    return ok;
}

}  // namespace veltrane
