#pragma once

#include <string>

#include "platform/gui/pixel_buffer.h"

namespace veltrane {

class SynthEditor;

// The whole panel as the window shows it, drawn afresh from the current state.
// A closed window is opened offscreen for the picture and closed again; an open
// one is redrawn in place. UI thread.
kit::PixelBuffer renderPanel(SynthEditor& editor);

// renderPanel written as an RGBA PNG; false when the file cannot be written.
bool writePanelSnapshot(SynthEditor& editor, const std::string& path);

}  // namespace veltrane
