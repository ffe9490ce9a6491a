/*
 * Builds the panel inside the host's parent window and takes it down again. create joins a
 * RemoteEditorHost to a SynthEditor, opens the window and returns its native id as the widget.
 * From then on the host's port events go to the first object and its idle calls to the second.
 */
#include "formats/lv2/ui/lv2_ui.h"

#include <cstdint>
#include <cstring>

#include <lv2/urid/urid.h>

#include "editor/synth_editor.h"

namespace veltrane::lv2 {

namespace {

// The list ends at a null entry. An absent feature and one whose data is null give the same
// answer.
const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

kit::PlatformWindow* windowOf(const SynthEditor& editor) {
    const kit::CFrame* frame = editor.getFrame();
    return frame ? frame->getPlatformWindow() : nullptr;
}

}  // namespace

std::unique_ptr<Lv2Ui> Lv2Ui::create(LV2UI_Write_Function write, LV2UI_Controller controller,
                                     const LV2_Feature* const* features, LV2UI_Widget* widget) {
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
    if (!map || !parent || !write || !widget) return nullptr;
    std::unique_ptr<Lv2Ui> ui(new Lv2Ui());
    ui->host_ = std::make_unique<RemoteEditorHost>(map, write, controller);
    ui->editor_ = std::make_unique<SynthEditor>(*ui->host_);
    ui->host_->attachEditor(ui->editor_.get());
    ui->editor_->open(parent);
    const kit::PlatformWindow* window = windowOf(*ui->editor_);
    // Returning here destroys ui, and its destructor closes and detaches the editor.
    if (!window || !window->isValid() || window->nativeId() == 0) return nullptr;
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window->nativeId()));
    if (const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize))) {
        const kit::CRect& rect = ui->editor_->getRect();
        resize->ui_resize(resize->handle, static_cast<int>(rect.right - rect.left),
                          static_cast<int>(rect.bottom - rect.top));
    }
    // Comes last, so that the answers find a panel already attached and open.
    ui->host_->requestRefresh();
    return ui;
}

Lv2Ui::~Lv2Ui() {
    // Either pointer is null when create threw halfway. editor_ is declared after host_, so it is
    // also destroyed first.
    if (editor_) editor_->close();
    if (host_) host_->attachEditor(nullptr);
}

int Lv2Ui::idle() {
    editor_->idle();
    const kit::PlatformWindow* window = windowOf(*editor_);
    return window && window->isValid() ? 0 : 1;
}

}  // namespace veltrane::lv2
