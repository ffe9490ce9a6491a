/*
 * Builds two fixed note lists, timed in seconds from the start, for the measurements to play.
 */
#include "tools/measure/phrases.h"

namespace veltrane::measure {

std::vector<Note> referencePhrase() {
    const int notes[] = {60, 64, 67, 72, 67, 64};
    const int velocities[] = {80, 90, 100, 95, 85, 90};
    std::vector<Note> phrase;
    // A 0.4 s step with 0.38 s held leaves a 0.02 s gap before the next note.
    for (int i = 0; i < 6; ++i) phrase.push_back({notes[i], velocities[i], i * 0.4, 0.38});
    for (int n : {60, 64, 67}) phrase.push_back({n, 90, 2.4, 1.2});
    return phrase;
}

std::vector<Note> loudChord() {
    std::vector<Note> chord;
    for (int n : {48, 52, 55, 60, 64, 67}) chord.push_back({n, 127, 0.0, 2.0});
    return chord;
}

}  // namespace veltrane::measure
