#pragma once

#include <memory>

#include "platform/gui/frame_editor.h"
#include "platform/vst2/audio_effect.h"

namespace veltrane {

// A kit editor as the VST 2 dispatcher sees it: the editor calls passed on, the
// kit's rectangle handed out as the host's ERect. The constructor attaches it
// to its plug-in, which deletes it, and the kit editor with it.
// Threads: as the kit editor's (platform/gui/frame_editor.h).
class AEffGUIEditor : public AEffEditor {
public:
    AEffGUIEditor(AudioEffect* effect, std::unique_ptr<kit::FrameEditor> editor);

    bool getRect(ERect** rect) override;
    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    void postUpdate() override { editor_->postUpdate(); }

    kit::FrameEditor& frameEditor() const { return *editor_; }

private:
    std::unique_ptr<kit::FrameEditor> editor_;
    ERect rect_{};
};

}  // namespace veltrane
