#pragma once

#include <set>
#include <string>

namespace veltrane::make_library {

// What the programs' levels are staged to: every program's reference phrase
// this loud, unless its loud chord would then peak above the ceiling.
struct LevelAim {
    double loudnessLufs = -21.0;
    double ceilingDbfs = -1.0;  // room for where the modulation stands, which moves a peak by a decibel or so
};

struct LevelReport {
    int staged = 0;         // programs whose volume was set
    int peakLimited = 0;    // of them, held below the aim by their chord's peak
    int volumeLimited = 0;  // held below the aim by the volume's range
};

// Plays every factory program of the folder (its soundpack banks already
// written) through the instrument, a fresh instance each so the result never
// depends on the order, on the reference phrase and the loud chord, and
// rewrites the banks with each program's volume set to meet `aim`. Programs on
// sets outside `sets` (not written) and silent ones keep theirs. False with a
// message when the instrument cannot be set up or a bank cannot be written.
bool stageProgramLevels(const std::string& folder, const std::set<int>& sets, const LevelAim& aim, unsigned threads,
                        LevelReport& report, std::string& error);

}  // namespace veltrane::make_library
