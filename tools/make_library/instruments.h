#pragma once

#include <string>
#include <vector>

#include "synthesis.h"

namespace veltrane::make_library {

enum class Kind { OneShot, Looped, Kit };

// A family of sample files: one instrument recorded across the keyboard (or a
// drum kit), stored in the folder of the sets that use it.
struct Family {
    const char* name;  // file-name prefix
    Kind kind;
    int layers = 1;  // velocity layers of a melodic family: 1, or soft and hard
    Tone tone{};
    int kit = -1;  // index into kits() for Kind::Kit
};

enum class DrumRole {
    Kick,
    Kick2,
    Rim,
    Snare,
    Snare2,
    Clap,
    TomLow,
    TomHigh,
    HatClosed,
    HatPedal,
    HatOpen,
    Crash,
    Ride,
    RideBell,
    Tambourine,
    Cowbell,
    Bongo,
    CongaMute,
    Conga,
    Timbale,
    Agogo,
    Shaker,
    Claves,
    Woodblock,
    TriangleMute,
    Triangle,
    Count
};

struct KitDrum {
    const char* name;
    Drum drum;
};

struct Kit {
    const char* name;
    std::vector<KitDrum> drums;  // indexed by DrumRole
};

// Which drum a range of MIDI notes plays, and the note that plays it unshifted.
struct KitKey {
    int lowNote, highNote;
    DrumRole role;
    int rootNote;
};

// One instrument inside a set: a family, shifted, detuned, panned, limited to a
// range of notes and velocities.
struct SetLayer {
    const char* family;
    int transpose = 0;  // semitones
    double cents = 0.0;
    double level = 1.0;
    double pan = 0.0;  // -1 left .. +1 right
    int lowNote = 0, highNote = 127;
    int lowVelocity = 0, highVelocity = 127;
    int onlyLayer = -1;  // 0 or 1: use this velocity layer of the family for every velocity
};

struct SetSpec {
    const char* name;  // run-together capitalised words
    std::vector<SetLayer> layers;
};

// Sample roots every octave, on F sharp so that each zone spans C to B.
inline constexpr int kRootNotes[] = {6, 18, 30, 42, 54, 66, 78, 90, 102, 114};

const std::vector<Family>& families();
const Family* findFamily(const std::string& name);
const std::vector<Kit>& kits();
const std::vector<KitKey>& kitLayout();
// The 121 sets in set order; sets 57 to 120 belong to the soundpacks.
const std::vector<SetSpec>& sampleSets();

}  // namespace veltrane::make_library
