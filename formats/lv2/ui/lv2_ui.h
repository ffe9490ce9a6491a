#pragma once

#include <memory>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "formats/lv2/ui/remote_editor_host.h"

namespace veltrane {
class SynthEditor;
}

namespace veltrane::lv2 {

// The panel as an LV2 X11 UI: the instrument's editor on its window kit, a
// child of the host's ui:parent window, run by the host's idle calls and
// talking to the plug-in only through RemoteEditorHost. UI thread only.
class Lv2Ui {
public:
    // Null without a parent window or a URID map, or when the window cannot be made.
    static std::unique_ptr<Lv2Ui> create(LV2UI_Write_Function write, LV2UI_Controller controller,
                                         const LV2_Feature* const* features, LV2UI_Widget* widget);
    ~Lv2Ui();
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        host_->portEvent(port, size, format, buffer);
    }
    // 0 while the window lives; 1 once it has gone (its parent destroyed).
    int idle();

private:
    Lv2Ui() = default;

    std::unique_ptr<RemoteEditorHost> host_;
    std::unique_ptr<SynthEditor> editor_;
};

}  // namespace veltrane::lv2
