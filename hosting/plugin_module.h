#pragma once

#include <memory>
#include <string>

namespace veltrane {

// The shared library a hosted plug-in lives in, opened by its path and closed
// when the object goes: dlopen (RTLD_NOW | RTLD_LOCAL) on Linux, LoadLibraryA
// through platform/os's DynamicLibrary on Windows (which loads only a file named
// by its path, never a bare name from the search folders).
class PluginModule {
public:
    // Null when it cannot be loaded, with the reason in *error.
    static std::unique_ptr<PluginModule> open(const std::string& path, std::string* error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // An exported function's address, or null.
    void* symbol(const char* name) const;

private:
    PluginModule() = default;
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace veltrane
