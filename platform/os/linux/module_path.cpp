#include "platform/os/module_path.h"

#include "platform/os/module_handle.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace veltrane {

namespace {

std::string realFile(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return {};
    return resolved;
}

// The kernel's list of mappings names every file by its absolute path, also for a
// library a host opened by a relative name or for the executable itself, which
// dladdr names by argv[0] or not at all.
std::string mappedFileContaining(const void* address) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return {};
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::string result;
    char line[PATH_MAX + 256];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long begin = 0, end = 0;
        int pathStart = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &begin, &end, &pathStart) < 2) continue;
        if (target < begin || target >= end) continue;
        char* path = line + pathStart;
        path[std::strcspn(path, "\n")] = '\0';
        if (path[0] == '/') result = realFile(path);
        break;
    }
    std::fclose(maps);
    return result;
}

}  // namespace

std::string modulePathContaining(const void* address) {
    Dl_info info;
    if (::dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        std::string path = realFile(info.dli_fname);
        if (!path.empty()) return path;
    }
    return mappedFileContaining(address);
}

void* moduleBaseContaining(const void* address) {
    Dl_info info{};
    return ::dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

}  // namespace veltrane
