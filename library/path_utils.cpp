/*
 * Splits, joins and rewrites paths as plain text, and asks the platform only for a file's size.
 * Both splitting functions share one backward search, so they cut at the same place. Joining goes
 * through nativePath, which also tidies separators already inside the folder or the name.
 */
#include "library/path_utils.h"

#include <optional>

#include "platform/os/file_probe.h"

namespace veltrane {

namespace {

// Index of the last separator at position 1 or later, or npos.
std::size_t lastSeparator(const std::string& path) {
    // The test sees i before the decrement, so the body runs from size - 1 down to 1, and an empty
    // path skips it.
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
    const std::optional<long long> size = readableFileSize(path);
    return size && *size > 0 ? *size : 0;
}

}  // namespace veltrane
