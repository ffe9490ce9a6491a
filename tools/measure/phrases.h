#pragma once

// The phrases the programs are measured on. The library generator plays the
// same ones when it stages the factory programs' levels, so what it aims at is
// what this tool reports.

#include <vector>

namespace veltrane::measure {

struct Note {
    int note = 60;
    int velocity = 100;
    double start = 0.0;   // seconds
    double length = 1.0;  // seconds held
};

// C4 E4 G4 C5 G4 E4, then C-E-G held: velocities 80..100, as a player's ordinary touch.
std::vector<Note> referencePhrase();
inline constexpr double kReferencePhraseSeconds = 4.6;  // with the triad's release

// C3 E3 G3 C4 E4 G4 at velocity 127 held 2 s: the loudest a hand plays at once.
std::vector<Note> loudChord();
inline constexpr double kLoudChordSeconds = 3.0;

}  // namespace veltrane::measure
