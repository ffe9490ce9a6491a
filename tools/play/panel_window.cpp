/*
 * Builds the editor first because its rectangle sizes the window, then attaches it to the
 * instrument before opening it inside that window.
 */
#include "tools/play/panel_window.h"

namespace veltrane {

std::unique_ptr<PanelWindow> PanelWindow::open(SynthPlugin& instrument, std::string& error) {
    auto panel = std::unique_ptr<PanelWindow>(new PanelWindow());
    panel->instrument_ = &instrument;
    panel->editor_ = std::make_unique<SynthEditor>(instrument);
    const kit::CRect& size = panel->editor_->getRect();
    panel->window_ = kit::createTopLevelWindow(kProductName, size.width(), size.height());
    if (!panel->window_) {
        error = "cannot open a window (is DISPLAY set?); use --no-editor to play without the panel";
        return nullptr;
    }
    instrument.attachView(panel->editor_.get());
    panel->editor_->open(panel->window_->parentHandle());
    return panel;
}

PanelWindow::~PanelWindow() {
    if (!instrument_) return;
    // Runs while window_ still exists: window_ is declared last and so is destroyed first, and the
    // editor has to leave it before that.
    if (editor_) editor_->close();
    instrument_->attachView(nullptr);
}

}  // namespace veltrane
