#pragma once

// One JACK block's MIDI for the instrument: the JACK port's messages at their
// frames, merged by frame with what the ALSA sequencer delivered since the
// last block. Audio thread: fixed storage, no locks, no allocation.

#include <array>
#include <cstdint>
#include <span>

#include "platform/audio/jack_client.h"
#include "platform/midi/alsa_sequencer_input.h"
#include "plugin/midi_message.h"

namespace veltrane {

// The frame of this block at which a message that arrived at `arrival` plays.
// A block renders the period that began at cycleStart, and the sequencer's
// messages of the period before it are due in it: each keeps its distance from
// the start of that earlier period, so a chord stays a chord and a run keeps
// its rhythm, one period late. Older messages (a stall) play on frame 0.
uint32_t frameForArrival(uint64_t arrival, uint64_t cycleStart, uint64_t periodMicros, uint32_t frames);

class BlockMidi {
public:
    static constexpr std::size_t kCapacity = 2048;

    // The block's messages, JACK's as they come (in frame order) and the ring's
    // that arrived before cycleStart; ring messages of this cycle stay for the next.
    std::span<const MidiMessage> gather(std::span<const JackMidiEvent> jack, AlsaSequencerInput::Ring* ring,
                                        uint64_t cycleStart, uint64_t periodMicros, uint32_t frames);

private:
    std::array<MidiMessage, kCapacity> fromAlsa_{};
    std::array<MidiMessage, kCapacity> merged_{};
};

}  // namespace veltrane
