// The module's one export, lv2_descriptor, and the C callbacks it names; on
// load, the module's handle, from which the installation folder is found.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>

#include "formats/lv2/lv2_plugin.h"
#include "platform/os/module_handle.h"

namespace {

using veltrane::lv2::Lv2Plugin;

Lv2Plugin* self(LV2_Handle handle) { return static_cast<Lv2Plugin*>(handle); }

// Ownership passes to the host as the bare handle and comes back in cleanup, which deletes the
// object. When create returns null, release yields a null handle, which tells the host that
// instantiation failed.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    try {
        return Lv2Plugin::create(rate, features).release();
    } catch (...) {
        // Construction allocates its tables; no exception may reach the host.
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { self(handle)->connectPort(port, data); }
void run(LV2_Handle handle, uint32_t frames) { self(handle)->run(frames); }
void cleanup(LV2_Handle handle) { delete self(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*) {
    try {
        return self(handle)->save(store, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const*) {
    try {
        return self(handle)->restore(retrieve, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t size,
                       const void* data) {
    try {
        return self(handle)->work(size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

// Has nothing to deliver, because work drops the respond function it is given.
LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; }

const void* extensionData(const char* uri) {
    // Static, because the host goes on using these tables after the call has returned.
    static const LV2_State_Interface state{save, restore};
    // The null stands for the optional end_run callback.
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
    return nullptr;
}

// The two nulls are activate and deactivate, which LV2 lets a plug-in leave out.
const LV2_Descriptor kDescriptor{
    veltrane::lv2::kPluginUri, instantiate, connectPort, nullptr, run, nullptr, cleanup, extensionData};

// Runs while the dynamic loader brings the module in, before the host can ask for a descriptor.
// Its own address serves as the probe because it lies inside this module.
__attribute__((constructor)) void onLibraryLoad() {
    veltrane::setModuleHandle(veltrane::moduleBaseContaining(reinterpret_cast<const void*>(&onLibraryLoad)));
}

}  // namespace

// Hosts count the index up from 0 until they get null, so 0 yields the one plug-in and 1 ends the
// search.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
