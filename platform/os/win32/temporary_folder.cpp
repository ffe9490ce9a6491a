/*
 * Creates a uniquely named folder under the system's temporary path and removes it with all its
 * contents when the object goes. path_ links the two: it is set only after the folder was created,
 * so an object that failed deletes nothing.
 */
#include "platform/os/temporary_folder.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace veltrane {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    char base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof base, base);
    // A result above MAX_PATH is the size needed, and base then holds no path.
    if (length == 0 || length > MAX_PATH) return;
    // GetTickCount and the process id make a name no other run holds; a clash is retried.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(base) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a name clash is worth another attempt; other errors would repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(const std::string& name) const { return path_ + "\\" + name; }

// On Windows an empty value removes the variable.
bool setEnvironmentVariable(const std::string& name, const std::string& value) {
    return _putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace veltrane
