#pragma once

#include <string>

namespace veltrane {

// A shared library opened by its path (dlopen with RTLD_NOW | RTLD_LOCAL on Linux,
// LoadLibraryA on Windows, with no error box), closed when the object goes unless
// keepLoaded() was called. A bare name, which the system would look up in its
// search folders, loads nothing. Not for the audio thread.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The address of an exported symbol; nullptr when it is missing or nothing is loaded.
    void* symbol(const char* name) const;
    void close();
    // Leaves the library loaded for the life of the process (its code may still be
    // needed by what it started).
    void keepLoaded() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace veltrane
