/*
 * Opens a plug-in's shared library and looks up its exported functions, with one implementation
 * for Windows and one for dlopen platforms. Each defines its own Handle; open() returns a module
 * only once its handle is filled, which symbol() relies on, and destroying the module releases the
 * library.
 */
#include "hosting/plugin_module.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/os/dynamic_library.h"
#else
#include <dlfcn.h>
#endif

namespace veltrane {

#if defined(_WIN32)

struct PluginModule::Handle {
    DynamicLibrary library;
};

std::unique_ptr<PluginModule> PluginModule::open(const std::string& path, std::string* error) {
    ::SetLastError(0);
    DynamicLibrary library(path);
    if (!library.loaded()) {
        // Read before the message is built, since later calls may overwrite the thread's last
        // error. It was zeroed before loading so that an older failure is not reported.
        const DWORD code = ::GetLastError();
        if (error) {
            *error = "cannot load " + path + ": ";
            if (path.find_first_of("\\/:") == std::string::npos)
                *error += "not a path (bare names are not looked up)";
            else
                *error += "Windows error " + std::to_string(code);
        }
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule);
    module->handle_ = std::make_unique<Handle>(Handle{std::move(library)});
    return module;
}

void* PluginModule::symbol(const char* name) const { return handle_->library.symbol(name); }

#else

struct PluginModule::Handle {
    void* library = nullptr;
    ~Handle() {
        if (library) dlclose(library);
    }
};

std::unique_ptr<PluginModule> PluginModule::open(const std::string& path, std::string* error) {
    // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
    // plug-in's symbols from resolving references in libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) {
            // dlerror clears its message when read, so it is called once and the result kept; it
            // can be null, which must not be appended to a string.
            const char* why = dlerror();
            *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        }
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule);
    // Made in place: a copied Handle would close the same library twice.
    module->handle_ = std::make_unique<Handle>();
    module->handle_->library = library;
    return module;
}

void* PluginModule::symbol(const char* name) const { return dlsym(handle_->library, name); }

#endif

// Defaulted here because unique_ptr needs the complete Handle type to delete it, and the header
// only declares it.
PluginModule::~PluginModule() = default;

}  // namespace veltrane
