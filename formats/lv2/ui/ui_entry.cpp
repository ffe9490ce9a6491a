// The UI module's one export, lv2ui_descriptor, and the C callbacks it names;
// on load, the module's handle, from which the installation folder is found.

#include <lv2/ui/ui.h>

#include <cstring>

#include "formats/lv2/lv2_ports.h"
#include "formats/lv2/ui/lv2_ui.h"
#include "platform/os/module_handle.h"

namespace {

using veltrane::lv2::Lv2Ui;

Lv2Ui* self(LV2UI_Handle handle) { return static_cast<Lv2Ui*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // This module serves one plug-in, so a host offering another gets no UI.
    if (!pluginUri || std::strcmp(pluginUri, veltrane::lv2::kPluginUri) != 0) return nullptr;
    // The caller is C code, so an exception must not leave this function.
    try {
        // The host owns the object from here until it calls cleanup. A null from create passes
        // through as the failure answer.
        return Lv2Ui::create(write, controller, features, widget).release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete self(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return self(handle)->idle(); }

const void* extensionData(const char* uri) {
    // Static, because the host goes on using the returned pointer after this call.
    static const LV2UI_Idle_Interface idleInterface{idle};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor{veltrane::lv2::kUiUri, instantiate, cleanup, portEvent, extensionData};

// Runs while the module is being loaded, before a host can call lv2ui_descriptor. The function's
// own address tells which module it is in.
__attribute__((constructor)) void onLibraryLoad() {
    veltrane::setModuleHandle(veltrane::moduleBaseContaining(reinterpret_cast<const void*>(&onLibraryLoad)));
}

}  // namespace

// Hosts count the index up until they get null, so they find exactly one UI.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
