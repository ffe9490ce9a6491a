#include "platform/os/dynamic_library.h"

#include <windows.h>

#include <utility>

#include "platform/os/win32/win32_paths.h"

namespace veltrane {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    // A bare name would make LoadLibraryA search the application's, the system's
    // and the current folder; only a file named by its path is ever loaded.
    if (!win32::namesAPath(path) || path.find('\0') != std::string::npos) return;
    // A missing file or dependency must not raise a system error box in the host.
    DWORD oldMode = 0;
    const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode) != 0;
    handle_ = ::LoadLibraryA(win32::withBackslashes(path).c_str());
    if (modeSet) ::SetThreadErrorMode(oldMode, nullptr);
}

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace veltrane
