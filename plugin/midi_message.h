#pragma once

#include <cstdint>

namespace veltrane {

// One short MIDI message at a frame of the coming block: what every front end
// turns its host's events into.
struct MidiMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t frame = 0;  // a frame at or past the block's end acts on its last
};

}  // namespace veltrane
