/*
 * Turns each host block into instrument calls and reports the outcome to the panel as atoms.
 * Within a block, changed control values and then the event stream reach the instrument before it
 * renders; a set request and the panel's news go out afterwards. Remembered port values and
 * remembered sent values let a block pass on differences instead of the full state. Restore and
 * refresh merely raise atomic flags that a later block consumes, so those remembered values are
 * changed in run alone.
 */
#include "formats/lv2/lv2_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include "plugin/sample_set_loader_thread.h"

namespace veltrane::lv2 {

namespace {

// One low bit per group, so three groups would give binary 111. The shift needs kGroupCount to
// stay below 32.
constexpr uint32_t kAllGroups = (1u << kGroupCount) - 1;

// What the host's worker carries: a set to load.
struct WorkRequest {
    int32_t set;
};

// The host's array ends in a null pointer, and a null array counts as empty. A feature that is
// present with null data looks the same as an absent one.
const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

// Same value, NaN included: a port holding NaN is not a change at every block.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create(double sampleRate, const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    if (!map) return nullptr;
    const auto* worker = static_cast<const LV2_Worker_Schedule*>(featureData(features, LV2_WORKER__schedule));
    // Plain new, because make_unique cannot reach the private constructor. The nothrow covers this
    // one allocation; those inside the constructor can still throw to the caller.
    std::unique_ptr<Lv2Plugin> plugin(new (std::nothrow) Lv2Plugin(map, worker));
    if (plugin) plugin->instrument_->setSampleRate(static_cast<float>(sampleRate));
    return plugin;
}

Lv2Plugin::Lv2Plugin(const LV2_URID_Map* map, const LV2_Worker_Schedule* worker)
    : map_(map), worker_(worker), uris_(map) {
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map_));
    instrument_ = std::make_unique<SynthPlugin>(this);
    // Without a host worker the instrument keeps its own loader, and scheduleWork returns at once.
    if (worker_) instrument_->setSampleSetLoader(&workerLoader_);
    markEverythingUnsent();
}

Lv2Plugin::~Lv2Plugin() = default;

// Stores the address without reading it, since the host may connect ports before their contents
// are valid and may move them between blocks. The first kParamCount ports index the controls
// directly.
void Lv2Plugin::connectPort(uint32_t port, void* data) {
    if (port < kParamCount) {
        controls_[port] = static_cast<const float*>(data);
        return;
    }
    switch (port) {
        case kEventsInPort: events_ = static_cast<const LV2_Atom_Sequence*>(data); break;
        case kNotifyOutPort: notify_ = static_cast<LV2_Atom_Sequence*>(data); break;
        case kLeftOutPort: left_ = static_cast<float*>(data); break;
        case kRightOutPort: right_ = static_cast<float*>(data); break;
        default: break;
    }
}

// The order matters: parameters precede the notes of the same block, rendering may raise the set
// request that scheduleWork collects, and the panel is told last so that it hears of changes made
// in this block.
void Lv2Plugin::run(uint32_t frames) {
    applyPortChanges();
    readEvents();
    if (left_ && right_) instrument_->render(left_, right_, frames);
    scheduleWork();
    notifyPanel();
}

// A value the instrument already holds is no change: the panel's echo of a
// value the plug-in told it, or a host writing back what it read.
void Lv2Plugin::applyPortChanges() {
    // Reading and clearing in one step makes the adoption last for a single block.
    const bool adopt = adoptPorts_.exchange(false);
    for (int index = 0; index < kParamCount; ++index) {
        const float* port = controls_[static_cast<std::size_t>(index)];
        if (!port) continue;
        const float value = *port;
        float& seen = seen_[static_cast<std::size_t>(index)];
        if (sameValue(value, seen)) continue;
        // Recorded before the adopt test, so an adopted value becomes the baseline and a later
        // move of the port counts as a change.
        seen = value;
        if (adopt) continue;
        // Program parameters alone are compared with the instrument; a changed port beyond them is
        // passed on regardless.
        if (index < kProgramParamCount && sameValue(value, instrument_->getParameter(index))) continue;
        const int32_t setBefore = instrument_->selectedSampleSet();
        instrument_->setParameter(index, value);
        // With no editor on this side, a new set number loads the set itself.
        if (index == kMultisample && instrument_->selectedSampleSet() != setBefore)
            instrument_->requestSampleSetReload();
    }
}

void Lv2Plugin::readEvents() {
    messageCount_ = 0;
    midiSent_ = false;
    if (events_) {
        LV2_ATOM_SEQUENCE_FOREACH(events_, event) {
            const LV2_Atom& body = event->body;
            if (body.type == uris_.midiEvent) {
                if (body.size == 0 || body.size > 3) continue;  // no SysEx
                const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&body));
                // A negative event time is clamped to the start of the block before the unsigned
                // cast, which would otherwise make it huge.
                const auto frame = static_cast<uint32_t>(std::max<int64_t>(event->time.frames, 0));
                messages_[messageCount_++] = {bytes[0], body.size > 1 ? bytes[1] : uint8_t{0},
                                              body.size > 2 ? bytes[2] : uint8_t{0}, frame};
                // A full buffer is handed over at once, so 130 messages in a row arrive as batches
                // of 128 and 2 and none is lost.
                if (messageCount_ == messages_.size()) flushMidi();
            } else {
                const Message message = readMessage(uris_, &body);
                if (message.kind == MessageKind::kNone) continue;
                if (messageCount_ > 0) flushMidi();  // the notes before it act first
                handleMessage(message);
            }
        }
    }
    // The instrument gets at least one call per block, with an empty batch when there was no MIDI.
    // After exactly 128 messages the full batch has already gone, so no empty one follows.
    if (messageCount_ > 0 || !midiSent_) flushMidi();
}

void Lv2Plugin::flushMidi() {
    instrument_->receiveMidi(std::span<const MidiMessage>(messages_.data(), messageCount_));
    messageCount_ = 0;
    midiSent_ = true;
}

void Lv2Plugin::handleMessage(const Message& message) {
    switch (message.kind) {
        case MessageKind::kProgram: instrument_->setProgram(message.number); break;
        case MessageKind::kRename:
            // The text is a view into the host's event buffer, valid during this block, and is cut
            // to kProgramNameMax characters.
            instrument_->renameProgram(std::string_view(static_cast<const char*>(message.bytes),
                                                        std::min<uint32_t>(message.size, kProgramNameMax)));
            // With 64 programs to a group, program 130 belongs to group 2 and sets bit 2, leaving
            // other pending groups marked.
            unsentGroups_.fetch_or(1u << (instrument_->currentProgram() / kProgramsPerGroup));
            break;
        case MessageKind::kCommand:
            // A number outside the four commands matches no case and does nothing.
            switch (static_cast<Command>(message.number)) {
                case Command::kAllNotesOff: instrument_->allNotesOff(); break;
                case Command::kResetEngine: instrument_->resetEngine(); break;
                case Command::kClearLearnCaptures: instrument_->clearLearnCaptures(); break;
                case Command::kLearnAssign: instrument_->learnAssign(message.argument); break;
            }
            break;
        case MessageKind::kRefresh: markEverythingUnsent(); break;
        default: break;
    }
}

// The block driver's set request goes to the host's worker; should the host
// refuse it, to the instrument's own loader thread.
void Lv2Plugin::scheduleWork() {
    if (!worker_) return;
    const int32_t set = workerLoader_.takeRequest();
    if (set == WorkerSetLoader::kNoRequest) return;
    // A local is enough, because LV2 requires the host to copy the bytes before schedule_work
    // returns.
    const WorkRequest request{set};
    if (worker_->schedule_work(worker_->handle, sizeof request, &request) != LV2_WORKER_SUCCESS)
        instrument_->setLoader().loadSampleSet(set);
}

// Loads on the calling worker thread. The size is checked before the copy, and memcpy is used
// because the host's bytes need not be aligned for the struct.
LV2_Worker_Status Lv2Plugin::work(uint32_t size, const void* data) {
    if (size != sizeof(WorkRequest)) return LV2_WORKER_ERR_UNKNOWN;
    WorkRequest request;
    std::memcpy(&request, data, sizeof request);
    instrument_->setLoader().loadOnCallingThread(request.set);
    return LV2_WORKER_SUCCESS;
}

// Raises flags without touching the sent values, which notifyPanel resets itself on the audio
// thread.
void Lv2Plugin::markEverythingUnsent() {
    refreshAll_.store(true);
    unsentGroups_.store(kAllGroups);
}

// What changed inside the instrument (MIDI program changes, learn, a restore)
// reaches the panel here; a host's port values do not change with it.
void Lv2Plugin::notifyPanel() {
    if (!notify_) return;
    // On entry the host keeps the port's capacity in the atom's size field, so it must be read
    // before the forge writes its header over it.
    const uint32_t capacity = notify_->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (!lv2_atom_forge_sequence_head(&forge_, &sequence, 0)) return;
    if (refreshAll_.exchange(false)) {
        // NaN differs from any number, so each numeric value counts as unsent again; -1 does the
        // same for the program.
        sentValues_.fill(std::numeric_limits<float>::quiet_NaN());
        sentProgram_ = -1;
    }
    bool room = true;
    const int32_t program = instrument_->currentProgram();
    if (program != sentProgram_) {
        room = lv2_atom_forge_frame_time(&forge_, 0) && writeProgram(forge_, uris_, program);
        // Marked as sent only once written, so an event that found no room is tried again in the
        // next block.
        if (room) sentProgram_ = program;
    }
    // Stops at the first value that does not fit. The next block skips those already sent and
    // carries on from there.
    for (int index = 0; room && index < kProgramParamCount; ++index) {
        const float value = instrument_->getParameter(index);
        float& sent = sentValues_[static_cast<std::size_t>(index)];
        if (sameValue(value, sent)) continue;
        room = lv2_atom_forge_frame_time(&forge_, 0) && writeParameter(forge_, uris_, index, value);
        if (room) sent = value;
    }
    // One group a block: its 64 names, 1536 bytes, read from the live store
    // character by character, as renameProgram writes them.
    const uint32_t groups = unsentGroups_.load();
    if (room && groups != 0) {
        // Takes the lowest pending group: binary 110 gives group 1. The test for zero above is
        // needed because the builtin is undefined for 0.
        const int group = __builtin_ctz(groups);
        std::array<char, kProgramsPerGroup * kProgramNameBytes> names{};
        const auto records = instrument_->programs();
        for (int slot = 0; slot < kProgramsPerGroup; ++slot) {
            const ProgramRecord& record = records[static_cast<std::size_t>(group * kProgramsPerGroup + slot)];
            for (std::size_t c = 0; c < kProgramNameBytes; ++c)
                names[static_cast<std::size_t>(slot) * kProgramNameBytes + c] =
                    std::atomic_ref<char>(const_cast<char&>(record.name[c])).load(std::memory_order_relaxed);
        }
        // The bit is cleared only after a complete write, so a group that found no room stays
        // pending.
        if (lv2_atom_forge_frame_time(&forge_, 0) &&
            writeProgramNames(forge_, uris_, group, names.data(), static_cast<uint32_t>(names.size())))
            unsentGroups_.fetch_and(~(1u << group));
    }
    lv2_atom_forge_pop(&forge_, &sequence);
}

// Stores the bank first and gives up if that fails, so a program number is not stored without its
// bank. An empty bank counts as failure.
LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    const std::span<const uint8_t> bank = instrument_->getState(false);
    if (bank.empty()) return LV2_STATE_ERR_UNKNOWN;
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    if (store(handle, uris_.bankKey, bank.data(), bank.size(), uris_.atomChunk, flags) != LV2_STATE_SUCCESS)
        return LV2_STATE_ERR_UNKNOWN;
    const int32_t program = instrument_->currentProgram();
    return store(handle, uris_.programKey, &program, sizeof program, uris_.atomInt, flags);
}

// A saved session holds the bank and the program; a preset only the program.
LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* bank = retrieve(handle, uris_.bankKey, &size, &type, &flags);
    // The size limit keeps the cast to setState's signed 32-bit length from overflowing. A missing
    // or mistyped bank is skipped, which is how a preset leaves the current one in place.
    if (bank && type == uris_.atomChunk && size <= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        instrument_->setState(bank, static_cast<int32_t>(size), false);
    // Follows the bank, so the number selects among the restored programs.
    const void* program = retrieve(handle, uris_.programKey, &size, &type, &flags);
    if (program && type == uris_.atomInt && size == sizeof(int32_t)) {
        int32_t number = 0;
        std::memcpy(&number, program, sizeof number);
        instrument_->setProgram(number);
    }
    // Makes the next block take in the port values without applying them, so they cannot overwrite
    // what was just restored.
    adoptPorts_.store(true);
    markEverythingUnsent();
    return LV2_STATE_SUCCESS;
}

}  // namespace veltrane::lv2
