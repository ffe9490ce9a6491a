#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/engine.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

// Status kinds; the channel nibble is ignored: all sixteen channels play alike.
constexpr unsigned kNoteOff = 0x80;
constexpr unsigned kNoteOn = 0x90;
constexpr unsigned kControlChange = 0xB0;
constexpr unsigned kProgramChange = 0xC0;
constexpr unsigned kPitchBend = 0xE0;

constexpr unsigned kBankSelect = 0;
constexpr unsigned kModWheel = 1;
constexpr unsigned kSustainPedal = 64;
constexpr unsigned kAllNotesOff = 123;
constexpr unsigned kMappedControllers = 32;  // controllers 0..31 reach the map

constexpr float kBendCentre = 8191.5f;

int32_t loadRelaxed(const int32_t& slot) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(slot)).load(std::memory_order_relaxed);
}
void storeRelaxed(int32_t& slot, int32_t value) {
    std::atomic_ref<int32_t>(slot).store(value, std::memory_order_relaxed);
}

bool isController(int32_t controller) { return controller >= 0 && controller < kControllerCount; }

}  // namespace

void SynthPlugin::receiveMidi(std::span<const MidiMessage> messages) {
    AudioCallScope inside(*this);
    // An all-notes-off asked for before this block (a program change on another
    // thread) must not cut the notes that arrive in it.
    engine_->voices.applyPendingNotesOff();
    for (const MidiMessage& message : messages) handleMidi(message);
}

void SynthPlugin::handleMidi(const MidiMessage& message) {
    const unsigned kind = message.status & 0xF0u;
    const unsigned d1 = message.data1;
    const unsigned d2 = message.data2;
    // A frame beyond the block is brought onto its last frame when the block's
    // length is known.
    const auto deltaFrames = static_cast<int32_t>(std::min<uint32_t>(message.frame, INT32_MAX));
    switch (kind) {
        case kNoteOn:
        case kNoteOff: {
            const int note = static_cast<int>(d1 & 0x7Fu);
            const int velocity = kind == kNoteOff ? 0 : static_cast<int>(d2 & 0x7Fu);
            if (velocity > 0)
                noteOn(note, velocity, deltaFrames);
            else if (pedalUp_ == 1)
                noteOff(note, deltaFrames);
            break;
        }
        case kPitchBend: ctx_.pitchBend = (static_cast<float>(d1 + d2 * 128u) - kBendCentre) / kBendCentre; break;
        case kControlChange:
            // Four independent tests: controller 0 is both a mapped controller
            // and bank select.
            if (d1 == kSustainPedal) {
                if (d2 != 0) {
                    pedalUp_ = 0;
                } else {
                    pedalUp_ = 1;
                    releaseAllNotes(deltaFrames);
                }
            }
            if (d1 < kMappedControllers)
                controllerToParameter(static_cast<int32_t>(d1), static_cast<float>(d2) / 127.0f);
            if (d1 == kAllNotesOff) endNotesNow();
            if (d1 == kBankSelect) selectProgramByMidi(static_cast<int32_t>(d2), -1);
            break;
        case kProgramChange: selectProgramByMidi(-1, static_cast<int32_t>(d1)); break;
        default: break;  // poly and channel pressure, system messages
    }
}

void SynthPlugin::noteOn(int note, int velocity, int32_t deltaFrames) {
    // While another thread replaces the zones, they are not read.
    if (loadedSampleSet_.load() == kSampleSetLoading) return;
    engine_->voices.noteOn(note, velocity, deltaFrames, static_cast<uint32_t>(maxVoices_));
}

void SynthPlugin::noteOff(int note, int32_t deltaFrames) { engine_->voices.noteOff(note, deltaFrames); }

void SynthPlugin::releaseAllNotes(int32_t deltaFrames) { engine_->voices.releaseAllNotes(deltaFrames); }

void SynthPlugin::allNotesOff() {
    if (stages_) stages_->allNotesOff();
}

// On the audio thread the request is carried out at once, so that notes later
// in the same event list survive it.
void SynthPlugin::endNotesNow() {
    allNotesOff();
    engine_->voices.applyPendingNotesOff();
}

void SynthPlugin::selectProgramByMidi(int32_t group, int32_t slot) {
    if (group != -1) currentGroup_ = group > kGroupCount - 1 ? group % kGroupCount : group;
    if (slot != -1) currentSlot_ = slot > kProgramsPerGroup - 1 ? slot % kProgramsPerGroup : slot;
    // setProgram ignores a number outside the store, so a negative group or
    // slot selects nothing.
    setProgram(currentGroup_ * kProgramsPerGroup + currentSlot_);
    engine_->voices.applyPendingNotesOff();
}

void SynthPlugin::controllerToParameter(int32_t controller, float value) {
    const bool learning = ctx_.param(kLearn) > 0.5f;
    if (learning) {
        storeRelaxed(learnController_, controller);
        learnAssign(loadRelaxed(learnParameter_));
    }
    if (controller == static_cast<int32_t>(kModWheel)) {
        ctx_.modWheel = value;
        return;
    }
    if (learning) return;
    const int32_t parameter = controllerMapEntry(controller);
    if (usableMapEntry(parameter)) setParameter(parameter, value);
}

void SynthPlugin::learnAssign(int32_t parameter) {
    if (parameter != kLearn) storeRelaxed(learnParameter_, parameter);
    if (!(ctx_.param(kLearn) > 0.5f)) return;
    const int32_t controller = loadRelaxed(learnController_);
    if (controller == kNoController || loadRelaxed(learnParameter_) == kNoParameter) return;
    // The map has entries for controllers 0..44 only.
    if (!isController(controller)) return;
    storeRelaxed(controllerMap_[static_cast<std::size_t>(controller)], parameter);
    storeRelaxed(learnController_, kNoController);
    storeRelaxed(learnParameter_, kNoParameter);
    setParameter(kLearn, 0.0f);  // Learn switches itself off
}

int32_t SynthPlugin::controllerMapEntry(int32_t controller) const {
    if (!isController(controller)) return kNoParameter;
    return loadRelaxed(controllerMap_[static_cast<std::size_t>(controller)]);
}

}  // namespace veltrane
