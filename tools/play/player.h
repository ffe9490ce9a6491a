#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/audio/jack_client.h"
#include "platform/midi/alsa_sequencer_input.h"
#include "plugin/front_end.h"
#include "plugin/synth_plugin.h"
#include "tools/play/block_midi.h"

namespace veltrane {

// The instrument as a JACK program plays it: each process cycle hands the
// block's MIDI to the instrument at its frames and renders into the two output
// ports. The instrument fixes its sample rate at its first slice, so a player
// is made for one rate; a JACK rate that differs is noted for the control
// thread, which makes a new player.
class Player final : public JackProcessor, public FrontEnd {
public:
    // Builds the instrument (it reads its installation folder). Control thread.
    explicit Player(uint32_t sampleRate);
    ~Player() override;

    SynthPlugin& instrument() { return *instrument_; }
    uint32_t sampleRate() const { return sampleRate_; }

    // Where the cycle times come from and the sequencer's ring, if any; set
    // before the client is activated. Control thread.
    void connect(const JackClient* client, AlsaSequencerInput::Ring* ring) {
        client_ = client;
        ring_ = ring;
    }

    // JACK's process thread.
    void process(std::span<const JackMidiEvent> midi, float* left, float* right, uint32_t frames) override;
    // JACK's notification thread: recorded for the control thread.
    void sampleRateChanged(uint32_t rate) override;
    void bufferSizeChanged(uint32_t frames) override;

    // Any thread: JACK runs at another rate than this player's instrument.
    bool rateDiffers() const { return jackRate_.load(std::memory_order_relaxed) != sampleRate_; }
    uint32_t jackRate() const { return jackRate_.load(std::memory_order_relaxed); }
    uint32_t bufferSize() const { return bufferSize_.load(std::memory_order_relaxed); }

private:
    // FrontEnd: no host to tell.
    bool rendersOffline() override { return false; }
    void parameterAutomated(int, float) override {}
    void wantMidi() override {}

    const uint32_t sampleRate_;
    std::unique_ptr<SynthPlugin> instrument_;
    const JackClient* client_ = nullptr;
    AlsaSequencerInput::Ring* ring_ = nullptr;
    BlockMidi blockMidi_;
    std::atomic<uint32_t> jackRate_;
    std::atomic<uint32_t> bufferSize_{0};
};

}  // namespace veltrane
