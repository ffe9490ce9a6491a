#pragma once

// Where a program of the machine is, as a shell would find it: the first
// executable of that name in PATH's folders, then /usr/bin; empty when none.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace veltrane::testing {

inline std::string findProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace veltrane::testing
