#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <lv2/atom/forge.h>
#include <lv2/ui/ui.h>

#include "formats/lv2/messages.h"
#include "library/program_record.h"
#include "plugin/editor_host.h"
#include "plugin/synth_plugin.h"

namespace veltrane {
class SampleLibrary;
class SynthEditor;
}  // namespace veltrane

namespace veltrane::lv2 {

// The panel's instrument, seen across the LV2 UI boundary: a copy of the
// instrument's values, program and names kept up to date by the plug-in's
// messages, and every change the panel makes sent as a port write or a
// message. What the menus need of the sound library is read from the
// installation folder here. UI thread only, as every LV2 UI call is.
class RemoteEditorHost final : public EditorHost {
public:
    RemoteEditorHost(const LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller);
    ~RemoteEditorHost() override;

    // The panel that hears of the changes; null before it exists and after it is gone.
    void attachEditor(SynthEditor* editor) { editor_ = editor; }

    // The host's port event: a control's value, or a message from the plug-in.
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // Asks the plug-in to send everything the panel shows.
    void requestRefresh();

    // EditorHost.
    float getParameter(int index) override;
    void setParameterAutomated(int index, float value) override;
    void storeParameter(int index, float value) override;
    int currentProgram() const override { return program_; }
    std::string programName(int program) override;
    void renameProgram(std::string_view name) override;
    void applyProgram(int program) override;
    void allNotesOff() override;
    void resetEngine() override;
    void suspend() override {}
    void resume() override {}
    // The waits guard a hand-over that happens on the plug-in's side, which
    // loads a set by itself when Multisample changes.
    void pause(int) override {}
    void markSampleSetLoading() override {}
    void loadSampleSet(int) override {}
    void setLoadedSampleSet(int) override {}
    void clearLearnCaptures() override;
    void learnAssign(int index) override;
    void setEditorOpen(bool) override {}
    bool soundpackPresent(int soundpack) override;
    bool sampleSetAvailable(int set) override;
    std::string setDisplayName(int set) override;
    std::string soundpackLabel(int set) override;
    std::string libraryNotice() override { return notice_; }
    // The file dialogs need the program store, which stays on the plug-in's side.
    void runFileOperation(FileAction) override {}
    void openManual() override;
    void runUpdateTool() override;

private:
    void writeControl(int index, float value);
    void pluginMessage(const Message& message);
    void panelHears(int index, float value);
    template <typename Write>
    void send(Write write);

    const LV2_URID_Map* map_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    Uris uris_;
    LV2_Atom_Forge forge_{};
    SynthEditor* editor_ = nullptr;

    std::array<float, kParamCount> values_{};  // the instrument's, as the plug-in last told
    std::array<float, kParamCount> ports_{};   // the host's port values, as last written or heard
    int program_ = 0;
    std::array<std::array<char, kProgramNameBytes>, kProgramCount> names_{};

    std::string installFolder_;
    std::string notice_;
    std::unique_ptr<SampleLibrary> library_;  // the catalogue, for the set names
};

}  // namespace veltrane::lv2
