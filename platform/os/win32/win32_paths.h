#pragma once

// Path helpers the Windows backends share.

#include <windows.h>

#include <string>

namespace veltrane::win32 {

// The Win32 calls want backslashes; the tree also writes paths with slashes.
inline std::string withBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A name that names a file by its path (with a folder or a drive), as opposed
// to a bare name the system would look up in its search folders.
inline bool namesAPath(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

inline bool isRegularFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace veltrane::win32
