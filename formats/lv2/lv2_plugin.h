#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include "formats/lv2/lv2_ports.h"
#include "formats/lv2/messages.h"
#include "formats/lv2/worker_set_loader.h"
#include "plugin/front_end.h"
#include "plugin/midi_message.h"
#include "plugin/synth_plugin.h"

namespace veltrane::lv2 {

// The LV2 front end: the host's ports, events, state and worker translated into
// the instrument's calls. Control ports carry the instrument's own values (the
// whole numbers of the five choices as they are); a port's change reaches the
// instrument at the start of the next block. It computes no sound and opens no
// file. Threads: run on the host's audio thread, work on its worker, the
// rest on the host's main thread while run is not running.
class Lv2Plugin final : public FrontEnd {
public:
    // Null when the host gives no URID map, which every message needs.
    static std::unique_ptr<Lv2Plugin> create(double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin() override;

    void connectPort(uint32_t port, void* data);
    void run(uint32_t frames);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // A set load the audio thread asked for; nothing is answered.
    LV2_Worker_Status work(uint32_t size, const void* data);

    SynthPlugin& instrument() { return *instrument_; }

private:
    Lv2Plugin(const LV2_URID_Map* map, const LV2_Worker_Schedule* worker);

    // FrontEnd: no editor lives on this side and the host has no offline flag for us.
    bool rendersOffline() override { return false; }
    void parameterAutomated(int, float) override {}
    void wantMidi() override {}

    void applyPortChanges();
    void readEvents();
    void flushMidi();
    void handleMessage(const Message& message);
    void scheduleWork();
    void notifyPanel();
    void markEverythingUnsent();

    const LV2_URID_Map* map_;
    const LV2_Worker_Schedule* worker_;  // null when the host has none
    Uris uris_;
    LV2_Atom_Forge forge_{};
    WorkerSetLoader workerLoader_;  // before the instrument, which may call it until its end
    std::unique_ptr<SynthPlugin> instrument_;

    std::array<const float*, kParamCount> controls_{};
    const LV2_Atom_Sequence* events_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    float* left_ = nullptr;
    float* right_ = nullptr;

    // The port values last seen; the first block after instantiation or a
    // restore only takes them in, since the instrument's state (its program 0
    // or the restored bank) says what sounds, not the TTL defaults.
    std::array<float, kParamCount> seen_{};
    std::atomic<bool> adoptPorts_{true};

    std::array<MidiMessage, 128> messages_{};
    std::size_t messageCount_ = 0;
    bool midiSent_ = false;

    // What the panel was last told (audio thread); NaN and -1 for nothing yet.
    std::array<float, kProgramParamCount> sentValues_{};
    int32_t sentProgram_ = -1;
    std::atomic<uint32_t> unsentGroups_{0};  // one bit per group whose names the panel lacks
    std::atomic<bool> refreshAll_{true};
};

}  // namespace veltrane::lv2
