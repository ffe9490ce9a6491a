/*
 * Ties a uniquely named folder to an object's lifetime: the constructor makes it, the destructor
 * deletes the whole tree. Failures on either side raise no exception; a failed creation just
 * leaves the path empty, and the destructor then removes nothing.
 */
#include "platform/os/temporary_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace veltrane {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) path_ = name.data();
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(const std::string& name) const { return path_ + "/" + name; }

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The 1 lets the new value replace an existing one.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace veltrane
