#pragma once

#include <alsa/asoundlib.h>

#include "platform/midi/timed_midi_ring.h"

namespace veltrane {

// A sequencer event as the MIDI bytes it stands for: the channel messages
// (note on and off, key and channel pressure, controller, program change,
// pitch bend); size 0 for every other kind (clock, SysEx, port announcements).
// The time is left at 0 for the caller to stamp.
TimedMidiMessage midiBytesOf(const snd_seq_event_t& event);

}  // namespace veltrane
