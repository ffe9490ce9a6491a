/*
 * Fills the program menu with the names of one group, taken from the plug-in, and refills it when
 * asked for another.
 */
#include "editor/patch_menu.h"

#include "editor/panel_layout.h"
#include "library/program_record.h"

namespace veltrane {

PatchMenu::PatchMenu(int left, int top, int width, int height, kit::CControlListener* editor, EditorHost& plugin,
                     kit::CFrame* /*frame*/, kit::CBitmap* image, kit::CBitmap* pressedImage, int tag)
    : kit::COptionMenu(kit::CRect(left, top, left + width, top + height), editor, tag, image, pressedImage, 0),
      plugin_(plugin) {
    appendGroupNames(plugin_.currentProgram() / kProgramsPerGroup);
    setValue(plugin_.getParameter(tag));
}

PatchMenu::~PatchMenu() = default;

void PatchMenu::appendGroupNames(int group) {
    // Group 3 lists programs 192 to 255.
    for (int i = 0; i < kProgramMenuEntries; ++i) addEntry(plugin_.programName(group * kProgramsPerGroup + i));
    listedGroup_.store(group, std::memory_order_release);
}

void PatchMenu::loadGroupNames(int group) {
    const int remembered = getCurrent(nullptr, true);
    removeAllEntry();
    appendGroupNames(group);
    // Passing through both 0 and 1 makes the selection change whatever was remembered: for 1 the
    // change is the step from 0, for 0 it is the last call.
    setCurrent(0, true);
    setCurrent(1, true);
    setCurrent(remembered, true);
}

}  // namespace veltrane
