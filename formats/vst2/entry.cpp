// The library's exported entry, under both names hosts look up (VSTPluginMain
// first, then main), and on Linux its load-time entry. On Windows the load-time
// entry is DllMain and the module definition file exports main.

#include <new>

#include "formats/vst2/vst2_plugin.h"
#include "platform/os/module_handle.h"

#if defined(_WIN32)
#define VELTRANE_EXPORT
#else
#define VELTRANE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

veltrane::AEffect* createInstance(veltrane::audioMasterCallback host) {
    using namespace veltrane;
    if (!host) return nullptr;
    // A host that answers 0 here is older than we can serve.
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        auto* plugin = new (std::nothrow) Vst2Plugin(host);
        if (!plugin) return nullptr;
        if (editorAllocationFailed()) {
            delete plugin;
            return nullptr;
        }
        return plugin->getAeffect();
    } catch (...) {
        // Construction allocates its tables; no exception may reach the host.
        return nullptr;
    }
}

#if !defined(_WIN32)
// Stores the module handle (the image's base address) when the library is loaded.
__attribute__((constructor)) void onLibraryLoad() {
    veltrane::setModuleHandle(veltrane::moduleBaseContaining(reinterpret_cast<const void*>(&onLibraryLoad)));
}
#endif

}  // namespace

extern "C" {

VELTRANE_EXPORT veltrane::AEffect* VSTCALLBACK VSTPluginMain(veltrane::audioMasterCallback host) {
    return createInstance(host);
}

#if !defined(_WIN32)
// Exported under the symbol name "main"; a C++ function may not be called that.
VELTRANE_EXPORT veltrane::AEffect* veltraneLegacyMain(veltrane::audioMasterCallback host) __asm__("main");
veltrane::AEffect* veltraneLegacyMain(veltrane::audioMasterCallback host) { return createInstance(host); }
#endif

}  // extern "C"
