/*
 * Joins the instrument to its editor and keeps sample set loads apart from audio calls.
 * processEvents, process and processReplacing pass through zoneGate_, a counter of running calls;
 * a load waits for it to reach zero, then holds it at -1. Calls turned away meanwhile give silence
 * or store their MIDI, which the next admitted call delivers before its own work. A thread-local
 * mark lets code reached from an audio call, such as a program change, skip sleeping and waiting
 * for the gate.
 */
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

void silence(float** outputs, VstInt32 sampleFrames) {
    if (!outputs || !outputs[0] || !outputs[1] || sampleFrames <= 0) return;
    std::memset(outputs[0], 0, static_cast<std::size_t>(sampleFrames) * sizeof(float));
    std::memset(outputs[1], 0, static_cast<std::size_t>(sampleFrames) * sizeof(float));
}

}  // namespace

bool editorAllocationFailed() { return gEditorAllocationFailed.load(); }
void raiseEditorAllocationFailed() { gEditorAllocationFailed.store(true); }

// state_ counts running calls from 0 up, and -1 means a load holds the gate. A failed exchange
// refreshes `inside`, so the loop retries with the current count: a second overlapping call takes
// 1 to 2, while -1 gives false at once, without waiting.
bool ZoneGate::enterAudioCall() {
    int inside = state_.load();
    while (inside >= 0)
        if (state_.compare_exchange_weak(inside, inside + 1)) return true;
    return false;
}

// Only for a call that was admitted: after a refusal it would turn -1 into -2.
void ZoneGate::leaveAudioCall() { state_.fetch_sub(1); }

void ZoneGate::lockForReplacement() {
    for (;;) {
        // Reset on each try, because a failed exchange writes the count it saw here; with a
        // leftover 1, the next try would swap 1 for -1 under a running call.
        int idle = 0;
        if (state_.compare_exchange_strong(idle, -1)) return;
        sleepMilliseconds(1);
    }
}

// A plain store is enough: while state_ is -1 no call can enter and no other load can lock, so no
// count is lost.
void ZoneGate::unlockReplacement() { state_.store(0); }

// One audio call through the gate, and this thread marked as inside it.
class SynthPluginEdit::AudioCall {
public:
    // outer_ keeps the earlier mark so that nested calls unwind: with B's call inside A's on one
    // thread, the mark goes from A to B and back to A.
    explicit AudioCall(SynthPluginEdit& plugin)
        : plugin_(plugin), entered_(plugin.zoneGate_.enterAudioCall()), outer_(tInsideAudioCallOf) {
        if (entered_) tInsideAudioCallOf = &plugin_;
    }
    ~AudioCall() {
        if (!entered_) return;
        tInsideAudioCallOf = outer_;
        plugin_.zoneGate_.leaveAudioCall();
    }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;
    bool entered() const { return entered_; }

private:
    SynthPluginEdit& plugin_;
    const bool entered_;
    const SynthPluginEdit* outer_;
};

SynthPluginEdit::SynthPluginEdit(audioMasterCallback audioMaster)
    : SynthPlugin(audioMaster), sampleFolder_(readInstallPath()) {
    for (std::size_t i = 0; i < heldMidi_.size(); ++i) heldList_.events[i] = reinterpret_cast<VstEvent*>(&heldMidi_[i]);
    try {
        synthEditor_ = new (std::nothrow) SynthEditor(this, *this);  // attaches itself as `editor`
    } catch (...) {
        synthEditor_ = nullptr;  // a failed allocation inside its constructor
    }
    // A constructor that threw may already have attached its object, so the pointer is dropped
    // before anything can call it.
    if (!synthEditor_) {
        setEditor(nullptr);
        raiseEditorAllocationFailed();
    }
}

SynthPluginEdit::~SynthPluginEdit() {
    // Closed while this object is still whole, since the editor was given it as its host and may
    // call back.
    if (synthEditor_ && synthEditor_->isOpen()) synthEditor_->close();
}

VstIntPtr SynthPluginEdit::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (opcode == effVendorSpecific && index == kSnapshotVendorIndex && value == kSnapshotVendorValue)
        return writeSnapshot(ptr) ? 1 : 0;
    // ptr must have room for kLibraryNoticeBytes; a longer notice is cut so that the closing zero
    // fits. With no notice the buffer stays untouched and the answer is 0.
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
    if (!call.entered()) {
        holdMidi(events);
        return 1;
    }
    // Held events arrived earlier, so they go before the new ones.
    deliverHeldMidi();
    return SynthPlugin::processEvents(events);
}

void SynthPluginEdit::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioCall call(*this);
    if (!call.entered()) {
        silence(outputs, sampleFrames);
        return;
    }
    deliverHeldMidi();
    SynthPlugin::process(inputs, outputs, sampleFrames);
}

void SynthPluginEdit::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioCall call(*this);
    if (!call.entered()) {
        silence(outputs, sampleFrames);
        return;
    }
    deliverHeldMidi();
    SynthPlugin::processReplacing(inputs, outputs, sampleFrames);
}

// Copies the host's MIDI events, which it may reuse after the call; a list
// longer than the room left loses its last events.
void SynthPluginEdit::holdMidi(const VstEvents* events) {
    if (!events || events->numEvents <= 0) return;
    for (VstInt32 i = 0; i < events->numEvents && heldMidiCount_ < kHeldMidiCapacity; ++i) {
        const VstEvent* event = events->events[i];
        if (!event || event->type != kVstMidiType) continue;
        std::memcpy(&heldMidi_[static_cast<std::size_t>(heldMidiCount_)], event, sizeof(VstMidiEvent));
        ++heldMidiCount_;
    }
}

void SynthPluginEdit::deliverHeldMidi() {
    if (heldMidiCount_ == 0) return;
    heldList_.numEvents = heldMidiCount_;
    heldMidiCount_ = 0;
    SynthPlugin::processEvents(reinterpret_cast<VstEvents*>(&heldList_));
}

void SynthPluginEdit::storeParameter(int index, float value) {
    if (index < 0 || index >= kProgramParamCount) return;
    // This is the live store, written one atomic float at a time because the audio thread reads
    // it; unlike setParameter, nothing is reported to the editor.
    ProgramRecord& record = programs()[static_cast<std::size_t>(currentProgram())];
    std::atomic_ref<float>(record.params[index]).store(value, std::memory_order_relaxed);
    std::atomic_ref<float>(liveParams[static_cast<std::size_t>(index)]).store(value, std::memory_order_relaxed);
}

std::string SynthPluginEdit::programName(int program) {
    if (program < 0 || program >= kProgramCount) return {};
    const ProgramRecord& record = programs()[static_cast<std::size_t>(program)];
    // A name that fills its field has no closing zero, hence the bound.
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

void SynthPluginEdit::renameProgram(const std::string& name) {
    char text[kProgramNameBytes] = {};
    // A 30-character name gives min(30, 23) = 23 bytes; the zero-filled last byte ends the text.
    std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
    SynthPlugin::setProgramName(text);
}

void SynthPluginEdit::pause(int milliseconds) {
    if (insideOwnAudioCall()) return;
    sleepMilliseconds(milliseconds);
}

void SynthPluginEdit::loadSampleSet(int set) {
    // On an audio call's own thread, that call's count would keep state_ above 0 and the lock
    // would wait forever.
    const bool locked = !insideOwnAudioCall();
    if (locked) zoneGate_.lockForReplacement();
    // An exception must not skip the unlock below, or the gate would stay at -1 and refuse every
    // later audio call.
    try {
        sampleLibrary().loadSampleSet(sampleFolder_, set);
    } catch (...) {
        // Whatever the load left is what the voices play.
    }
    if (locked) zoneGate_.unlockReplacement();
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
    // Declared after records, so its destructor, which may still commit the copy, runs before the
    // array is freed.
    StagedStore staged(*this, records.get());
    switch (operation) {
        case FileOperation::kOpenPatch: openPatch(staged); break;
        case FileOperation::kOpenBank: openBank(staged); break;
        case FileOperation::kSavePatch:
            savePatch(staged);
            // Without this the destructor would overwrite parameter changes stored since the copy
            // was taken.
            staged.discard();  // a save changes nothing to write back
            break;
        case FileOperation::kSaveBank:
            saveBank(staged);
            staged.discard();
            break;
    }
}

// The qualifier picks the free function; without it the method would call itself endlessly.
void SynthPluginEdit::openManual() { veltrane::openManual(); }

void SynthPluginEdit::runUpdateTool() { veltrane::runUpdateTool(); }

}  // namespace veltrane
