#pragma once

#include "gui_fixtures.h"
#include "platform/gui/anim_knob.h"
#include "formats/vst2/aeff_gui_editor.h"
#include "platform/gui/frame_editor.h"
#include "platform/gui/option_menu.h"

namespace guitest {

// A small editor on the kit, shaped like a plug-in's: its rectangle is known from
// construction, open builds the frame and its controls, close tears them down.
class TestEditor : public kit::FrameEditor {
public:
    static constexpr int kWidth = kBackgroundWidth;
    static constexpr int kHeight = kBackgroundHeight;

    explicit TestEditor(kit::CControlListener* listener = nullptr);
    bool open(void* ptr) override;
    void close() override;
    void update() override;

    kit::CAnimKnob* knob = nullptr;
    kit::COptionMenu* menu = nullptr;
    kit::CControlListener* listener;
    int opens = 0;
    int updates = 0;
    bool idleFromUpdate = false;
};

// A TestEditor attached to a plug-in through the VST 2 front end's editor, as a
// host drives it; the plug-in deletes both.
inline TestEditor* attachTestEditor(veltrane::AudioEffect* effect, kit::CControlListener* listener = nullptr) {
    auto* editor = new TestEditor(listener);
    new veltrane::AEffGUIEditor(effect, std::unique_ptr<kit::FrameEditor>(editor));
    return editor;
}

}  // namespace guitest
