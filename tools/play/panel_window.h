#pragma once

#include <memory>
#include <string>

#include "editor/synth_editor.h"
#include "platform/gui/top_level_window.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

// The instrument's panel in a window of its own, titled "Veltrane": the editor
// opened inside a top-level window as a host would open it inside one of its
// own. Control thread only, and opened and closed while no audio runs (the
// instrument is told of its view then).
class PanelWindow {
public:
    // Null with the reason when there is no display.
    static std::unique_ptr<PanelWindow> open(SynthPlugin& instrument, std::string& error);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // The editor's idle: its events, pending updates and repaints.
    void idle() { editor_->idle(); }
    // True once the window's close button was pressed.
    bool closeRequested() { return window_->closeRequested(); }

private:
    PanelWindow() = default;
    SynthPlugin* instrument_ = nullptr;
    std::unique_ptr<SynthEditor> editor_;
    std::unique_ptr<kit::TopLevelWindow> window_;
};

}  // namespace veltrane
