/*
 * Draws the editor's frame and hands back its pixels, or writes them as a PNG. A window that was
 * closed is opened without a system window for this and closed again.
 */
#include "editor/panel_snapshot.h"

#include "editor/synth_editor.h"
#include "platform/gui/png_codec.h"

namespace veltrane {

kit::PixelBuffer renderPanel(SynthEditor& editor) {
    const bool wasOpen = editor.isOpen();
    if (!wasOpen) {
        editor.open(nullptr);
        // What other threads left for the UI thread, before the picture.
        editor.idle();
    }
    kit::PixelBuffer picture;
    if (kit::CFrame* frame = editor.getFrame()) {
        frame->draw();
        // Taken before close, which deletes the frame.
        picture = frame->getBuffer();
    }
    if (!wasOpen) editor.close();
    return picture;
}

bool writePanelSnapshot(SynthEditor& editor, const std::string& path) {
    const kit::PixelBuffer picture = renderPanel(editor);
    return !picture.empty() && kit::writePng(path, picture);
}

}  // namespace veltrane
