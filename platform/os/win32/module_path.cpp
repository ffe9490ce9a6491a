#include "platform/os/module_path.h"

#include "platform/os/module_handle.h"

#include <windows.h>

#include <vector>

namespace veltrane {

namespace {

constexpr DWORD kLongestPath = 32768;

std::string moduleFileName(HMODULE module) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = ::GetModuleFileNameA(module, buffer.data(), size);
        if (n == 0) return {};
        if (n < size) return std::string(buffer.data(), n);
        if (size >= kLongestPath) return {};  // cut: no path at all rather than a wrong one
        buffer.resize(size * 2);
    }
}

// The file the name leads to, links and junctions followed; the name itself when
// that cannot be learnt.
std::string finalPath(const std::string& path) {
    const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::vector<char> buffer(kLongestPath);
    const DWORD n = ::GetFinalPathNameByHandleA(file, buffer.data(), kLongestPath, FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    if (n == 0 || n >= kLongestPath) return path;
    std::string result(buffer.data(), n);
    // "\\?\C:\..." names a drive path; "\\?\UNC\server\..." a share.
    if (result.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + result.substr(7);
    if (result.rfind("\\\\?\\", 0) == 0) return result.substr(4);
    return result;
}

}  // namespace

std::string modulePathContaining(const void* address) {
    // GetModuleHandleExA reads a null address as "the executable".
    if (address == nullptr) return {};
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module))
        return {};
    const std::string path = moduleFileName(module);
    return path.empty() ? path : finalPath(path);
}

void* moduleBaseContaining(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

}  // namespace veltrane
