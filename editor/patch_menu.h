#pragma once

#include <atomic>

#include "plugin/editor_host.h"
#include "platform/gui/option_menu.h"

namespace veltrane {

// The program menu: the names of the 64 programs of one group, reloaded when
// the group changes. Everything else is COptionMenu's. UI thread.
class PatchMenu : public kit::COptionMenu {
public:
    // Lists the group that holds the current program; its value is the plug-in's
    // value of the tag (the selection is set by the registry's builder). The
    // frame is the one it will be added to; addView attaches it.
    PatchMenu(int left, int top, int width, int height, kit::CControlListener* editor, EditorHost& plugin,
              kit::CFrame* frame, kit::CBitmap* image, kit::CBitmap* pressedImage, int tag);
    ~PatchMenu() override;

    // Replaces the names with those of programs group x 64 .. group x 64 + 63 and
    // keeps the selected position. The selection moves away and back, so the menu
    // redraws even when the position stays.
    void loadGroupNames(int group);
    // The group whose names the menu lists. Any thread.
    int listedGroup() const { return listedGroup_.load(std::memory_order_acquire); }

private:
    void appendGroupNames(int group);

    EditorHost& plugin_;
    std::atomic<int> listedGroup_{0};
};

}  // namespace veltrane
