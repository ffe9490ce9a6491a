#pragma once

#include <array>
#include <atomic>
#include <string>

#include "plugin/editor_host.h"
#include "editor/panel_layout.h"
#include "platform/gui/kit.h"

namespace veltrane {

class PatchMenu;

// The editor's controls, owned in creation order, and the panel's nineteen
// images. Every builder creates its control with the editor as listener and the
// image offset (0, 0), adds it to the frame (creation order is drawing order) and
// appends it to the list; a builder answers null, creating nothing, when the
// list is full.
// Threads: building and removing on the UI thread; findControl also from the
// plug-in's program selection on any thread, while editorOpen is set.
class ControlRegistry {
public:
    static constexpr int kMaxControls = 1024;

    ControlRegistry(EditorHost& plugin, kit::CControlListener* editor);
    ~ControlRegistry();
    ControlRegistry(const ControlRegistry&) = delete;
    ControlRegistry& operator=(const ControlRegistry&) = delete;

    // Image width x (height / frames); default value 0.5; value from the plug-in.
    kit::CAnimKnob* addKnob(int left, int top, int tag, kit::CBitmap* image, int frames);
    // Image width x (height / 2); value 0.
    kit::CKickButton* addKickButton(int left, int top, int tag, kit::CBitmap* image);
    // As the kick button; default value 0; value from the plug-in.
    kit::COnOffButton* addOnOffButton(int left, int top, int tag, kit::CBitmap* image);
    // Font kNormalFontSmaller for font choice 0, kNormalFontSmall otherwise; centred.
    kit::CTextEdit* addTextEdit(int left, int top, int tag, int width, int height, kit::CColor fontColour,
                                kit::CColor backColour, kit::CColor frameColour, const std::string& text,
                                int fontChoice);
    // No entries; font kNormalFontSmaller in kControlGrey.
    kit::COptionMenu* addOptionMenu(int left, int top, int tag, int width, int height, kit::CBitmap* image,
                                    kit::CBitmap* pressedImage);
    // Lists the current program's group and selects the current program's slot.
    PatchMenu* addPatchMenu(int left, int top, int tag, int width, int height, kit::CBitmap* image,
                            kit::CBitmap* pressedImage);

    // The first control carrying tag, or null.
    kit::CControl* findControl(int tag) const;
    // Every control leaves the frame and is deleted (releasing its image).
    void removeAllControls();

    int count() const { return count_.load(std::memory_order_acquire); }
    kit::CControl* control(int i) const;

    // Slot i holds bitmap 271 + i, or null.
    std::array<kit::CBitmap*, kPanelImageCount> images{};
    kit::CFrame* frame = nullptr;  // the open window's; set by the editor's open

private:
    template <typename Control>
    Control* append(Control* control);

    EditorHost& plugin_;
    kit::CControlListener* editor_;
    // Slots are atomics because the program selection may look a control up
    // from another thread while the UI thread builds.
    std::array<std::atomic<kit::CControl*>, kMaxControls> controls_{};
    std::atomic<int> count_{0};
};

}  // namespace veltrane
