#include "plugin/synth_plugin_edit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "editor/panel_snapshot.h"
#include "editor/synth_editor.h"
#include "library/install_path.h"
#include "library/launcher.h"
#include "library/program_files.h"
#include "library/sample_set_loader.h"
#include "plugin/sample_set_loader_thread.h"
#include "library/soundpacks.h"
#include "platform/os/sleep.h"
#include "platform/vst2/host_text.h"
#include "plugin/staged_store.h"

namespace veltrane {

namespace {

std::atomic<bool> gEditorAllocationFailed{false};

// The instance whose audio call this thread is inside, if any.
thread_local const SynthPluginEdit* tInsideAudioCallOf = nullptr;

constexpr std::size_t kSnapshotPathMax = 4095;

}  // namespace

bool editorAllocationFailed() { return gEditorAllocationFailed.load(); }
void raiseEditorAllocationFailed() { gEditorAllocationFailed.store(true); }

// This thread marked as inside one of this instance's audio calls.
class SynthPluginEdit::AudioCall {
public:
    explicit AudioCall(SynthPluginEdit& plugin) : outer_(tInsideAudioCallOf) { tInsideAudioCallOf = &plugin; }
    ~AudioCall() { tInsideAudioCallOf = outer_; }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;

private:
    const SynthPluginEdit* outer_;
};

SynthPluginEdit::SynthPluginEdit(audioMasterCallback audioMaster)
    : SynthPlugin(audioMaster) {
    try {
        synthEditor_ = new (std::nothrow) SynthEditor(this, *this);  // attaches itself as `editor`
    } catch (...) {
        synthEditor_ = nullptr;  // a failed allocation inside its constructor
    }
    if (!synthEditor_) {
        setEditor(nullptr);
        raiseEditorAllocationFailed();
    }
}

SynthPluginEdit::~SynthPluginEdit() {
    if (synthEditor_ && synthEditor_->isOpen()) synthEditor_->close();
}

VstIntPtr SynthPluginEdit::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (opcode == effVendorSpecific && index == kSnapshotVendorIndex && value == kSnapshotVendorValue)
        return writeSnapshot(ptr) ? 1 : 0;
    if (opcode == effVendorSpecific && index == kSnapshotVendorIndex && value == kLibraryNoticeVendorValue) {
        const std::string& notice = libraryNoticeText();
        if (!ptr || notice.empty()) return 0;
        const std::size_t length = std::min(notice.size(), kLibraryNoticeBytes - 1);
        std::memcpy(ptr, notice.data(), length);
        static_cast<char*>(ptr)[length] = '\0';
        return 1;
    }
    return SynthPlugin::dispatcher(opcode, index, value, ptr, opt);
}

bool SynthPluginEdit::writeSnapshot(const void* path) {
    if (!path || !synthEditor_) return false;
    const std::string_view text = readHostText(static_cast<const char*>(path), kSnapshotPathMax);
    if (text.empty()) return false;
    return writePanelSnapshot(*synthEditor_, std::string(text));
}

void SynthPluginEdit::setParameter(VstInt32 index, float value) {
    SynthPlugin::setParameter(index, value);
    if (editor) editor->setParameter(index, value);
}

void SynthPluginEdit::setProgram(VstInt32 program) {
    if (program >= 0 && program < kProgramCount && editorOpen.load() && synthEditor_)
        synthEditor_->followProgram(program);
    SynthPlugin::setProgram(program);
}

bool SynthPluginEdit::insideOwnAudioCall() const { return tInsideAudioCallOf == this; }

VstInt32 SynthPluginEdit::processEvents(VstEvents* events) {
    AudioCall call(*this);
    return SynthPlugin::processEvents(events);
}

void SynthPluginEdit::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioCall call(*this);
    SynthPlugin::process(inputs, outputs, sampleFrames);
}

void SynthPluginEdit::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioCall call(*this);
    SynthPlugin::processReplacing(inputs, outputs, sampleFrames);
}

void SynthPluginEdit::storeParameter(int index, float value) {
    if (index < 0 || index >= kProgramParamCount) return;
    ProgramRecord& record = programs()[static_cast<std::size_t>(currentProgram())];
    std::atomic_ref<float>(record.params[index]).store(value, std::memory_order_relaxed);
    std::atomic_ref<float>(liveParams[static_cast<std::size_t>(index)]).store(value, std::memory_order_relaxed);
}

std::string SynthPluginEdit::programName(int program) {
    if (program < 0 || program >= kProgramCount) return {};
    const ProgramRecord& record = programs()[static_cast<std::size_t>(program)];
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

void SynthPluginEdit::renameProgram(const std::string& name) {
    char text[kProgramNameBytes] = {};
    std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
    SynthPlugin::setProgramName(text);
}

void SynthPluginEdit::pause(int milliseconds) {
    if (insideOwnAudioCall()) return;
    sleepMilliseconds(milliseconds);
}

void SynthPluginEdit::loadSampleSet(int set) {
    // The audio thread may not wait: the loader takes the request and stores
    // the number itself once the zones are in place.
    if (insideOwnAudioCall())
        setLoader().loadSampleSet(set);
    else
        setLoader().loadAndWait(set);
}

void SynthPluginEdit::setLoadedSampleSet(int set) {
    if (!insideOwnAudioCall()) loadedSampleSet.store(set);
}

void SynthPluginEdit::clearLearnCaptures() {
    std::atomic_ref<int32_t>(learnController).store(kNoController, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(learnParameter).store(kNoParameter, std::memory_order_relaxed);
}

bool SynthPluginEdit::soundpackPresent(int soundpack) { return veltrane::soundpackPresent(installFolder(), soundpack); }

bool SynthPluginEdit::sampleSetAvailable(int set) { return SampleLibrary::sampleSetAvailable(installFolder(), set); }

std::string SynthPluginEdit::soundpackLabel(int set) { return SampleLibrary::soundpackLabel(set); }

void SynthPluginEdit::runFileOperation(FileOperation operation) {
    // Files are read into and written from a copy of the store: the audio
    // thread reads the current record while this runs on the editor's thread.
    const std::unique_ptr<ProgramRecord[]> records(new (std::nothrow) ProgramRecord[kProgramCount]);
    if (!records) return;
    StagedStore staged(*this, records.get());
    switch (operation) {
        case FileOperation::kOpenPatch: openPatch(staged); break;
        case FileOperation::kOpenBank: openBank(staged); break;
        case FileOperation::kSavePatch:
            savePatch(staged);
            staged.discard();  // a save changes nothing to write back
            break;
        case FileOperation::kSaveBank:
            saveBank(staged);
            staged.discard();
            break;
    }
}

void SynthPluginEdit::openManual() { veltrane::openManual(); }

void SynthPluginEdit::runUpdateTool() { veltrane::runUpdateTool(); }

}  // namespace veltrane
