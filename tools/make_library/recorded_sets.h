#pragma once

#include <string>
#include <vector>

namespace veltrane::make_library {

inline constexpr int kDrumBank = 128;  // General MIDI drum kits

// One General MIDI SoundFont preset inside a recorded set, shifted, detuned,
// panned and limited to a range of notes, as a synthesised SetLayer is.
struct RecordedLayer {
    int bank = 0, program = 0;
    int transpose = 0;  // semitones
    double cents = 0.0;
    double levelDb = 0.0;
    double pan = 0.0;  // -1 left .. +1 right, narrowing the preset's own stereo toward that side
    int lowNote = 0, highNote = 127;
};

// A factory set made from recordings instead of synthesis.
struct RecordedSet {
    int set;                            // 0..120
    std::vector<RecordedLayer> layers;  // the first is the set's main instrument
};

// The sets that are recorded instruments in nature, in set order; the others
// stay synthesised.
const std::vector<RecordedSet>& recordedSets();

// The recorded plan of `set`, or null for a synthesised set.
const RecordedSet* recordedSet(int set);

}  // namespace veltrane::make_library
