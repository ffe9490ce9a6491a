/*
 * Builds the panel's controls and keeps them in a fixed array of atomic slots beside an atomic
 * count. Each builder sizes and sets up its control, then hands it to append, which adds it to the
 * frame and publishes it to readers on other threads. findControl and control walk that list
 * without a lock, and removeAllControls empties it. The frame is set from outside; while it is
 * null, controls are only listed.
 */
#include "editor/control_registry.h"

#include "editor/patch_menu.h"
#include "library/program_record.h"

namespace veltrane {

namespace {

// The image is a strip of faces stacked vertically, so one face is the height divided by faces: 67
// faces in 1474 pixels give 22. faces must not be 0. A null image gives an empty rectangle, and
// the control still exists under its tag.
kit::CRect imageRect(int left, int top, const kit::CBitmap* image, int faces) {
    const int width = image ? image->getWidth() : 0;
    const int height = image ? image->getHeight() / faces : 0;
    return kit::CRect::fromSize(left, top, width, height);
}

}  // namespace

ControlRegistry::ControlRegistry(EditorHost& plugin, kit::CControlListener* editor)
    : plugin_(plugin), editor_(editor) {}

ControlRegistry::~ControlRegistry() {
    // The controls go before the images they draw with. After that the registry gives up its own
    // reference to each image still held.
    removeAllControls();
    for (kit::CBitmap*& image : images) {
        if (image) image->forget();
        image = nullptr;
    }
}

template <typename Control>
Control* ControlRegistry::append(Control* control) {
    const int n = count_.load(std::memory_order_relaxed);
    // The caller has already built the control, so a full list deletes it here, before the frame
    // has seen it.
    if (n >= kMaxControls) {
        delete control;
        return nullptr;
    }
    if (frame) frame->addView(control);
    // The slot is written before the count that makes it reachable, so a thread that reads the new
    // count with acquire also finds the pointer. Swapping the two stores would expose an empty
    // slot. Only the UI thread writes here, which is why the count can be read relaxed above.
    controls_[static_cast<std::size_t>(n)].store(control, std::memory_order_release);
    count_.store(n + 1, std::memory_order_release);
    return control;
}

kit::CAnimKnob* ControlRegistry::addKnob(int left, int top, int tag, kit::CBitmap* image, int frames) {
    // Keeps imageRect from dividing by zero.
    if (frames < 1) frames = 1;
    const kit::CRect size = imageRect(left, top, image, frames);
    auto* knob = new kit::CAnimKnob(size, editor_, tag, frames, size.height(), image, {0, 0});
    knob->setDefaultValue(0.5f);
    knob->setValue(plugin_.getParameter(tag));
    return append(knob);
}

kit::CKickButton* ControlRegistry::addKickButton(int left, int top, int tag, kit::CBitmap* image) {
    const kit::CRect size = imageRect(left, top, image, 2);
    auto* button = new kit::CKickButton(size, editor_, tag, size.height(), image, {0, 0});
    button->setValue(0.0f);
    return append(button);
}

kit::COnOffButton* ControlRegistry::addOnOffButton(int left, int top, int tag, kit::CBitmap* image) {
    auto* button = new kit::COnOffButton(imageRect(left, top, image, 2), editor_, tag, image, 0);
    button->setDefaultValue(0.0f);
    button->setValue(plugin_.getParameter(tag));
    return append(button);
}

kit::CTextEdit* ControlRegistry::addTextEdit(int left, int top, int tag, int width, int height, kit::CColor fontColour,
                                             kit::CColor backColour, kit::CColor frameColour, const std::string& text,
                                             int fontChoice) {
    auto* field =
        new kit::CTextEdit(kit::CRect::fromSize(left, top, width, height), editor_, tag, text.c_str(), nullptr, 0);
    field->setFontColor(fontColour);
    field->setBackColor(backColour);
    field->setFrameColor(frameColour);
    field->setFont(fontChoice == 0 ? kit::kNormalFontSmaller : kit::kNormalFontSmall);
    field->setHoriAlign(kit::kCenterText);
    return append(field);
}

kit::COptionMenu* ControlRegistry::addOptionMenu(int left, int top, int tag, int width, int height, kit::CBitmap* image,
                                                 kit::CBitmap* pressedImage) {
    auto* menu =
        new kit::COptionMenu(kit::CRect::fromSize(left, top, width, height), editor_, tag, image, pressedImage, 0);
    menu->setFont(kit::kNormalFontSmaller);
    menu->setFontColor(kControlGrey);
    return append(menu);
}

PatchMenu* ControlRegistry::addPatchMenu(int left, int top, int tag, int width, int height, kit::CBitmap* image,
                                         kit::CBitmap* pressedImage) {
    auto* menu = new PatchMenu(left, top, width, height, editor_, plugin_, frame, image, pressedImage, tag);
    // The constructor has listed the program's group; this picks the place within it. With 64
    // programs to a group, program 200 is in group 3 at position 8.
    menu->setCurrent(plugin_.currentProgram() % kProgramsPerGroup, true);
    menu->setFont(kit::kNormalFontSmaller);
    menu->setFontColor(kControlGrey);
    return append(menu);
}

kit::CControl* ControlRegistry::control(int i) const {
    if (i < 0 || i >= count()) return nullptr;
    return controls_[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
}

kit::CControl* ControlRegistry::findControl(int tag) const {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        kit::CControl* c = controls_[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
        // A null slot below the count means removeAllControls is at work, so the search gives up.
        if (!c) return nullptr;
        if (c->getTag() == tag) return c;
    }
    return nullptr;
}

void ControlRegistry::removeAllControls() {
    const int n = count_.load(std::memory_order_relaxed);
    // The count drops first so that new searches find nothing, and each slot is emptied before its
    // control is deleted. A pointer that another thread has already fetched is not covered by
    // this: the caller must wait for such threads first, as SynthEditor::close does.
    count_.store(0, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        kit::CControl* c = controls_[static_cast<std::size_t>(i)].exchange(nullptr, std::memory_order_acq_rel);
        if (!c) continue;
        if (frame) frame->removeView(c);
        delete c;
    }
}

}  // namespace veltrane
