#pragma once

// A small Standard MIDI File reader: formats 0 and 1, running status, tempo
// maps, SMPTE time. It takes bytes, never a path, so tests and fuzzers can hand
// it anything; every size in the file is checked against the bytes left.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltrane {

// One channel message (note, pressure, controller, program, pitch bend).
struct MidiFileEvent {
    uint64_t tick = 0;      // absolute, in the file's ticks
    double seconds = 0.0;   // through the tempo map
    uint16_t track = 0;     // index of the track chunk it came from
    uint8_t size = 0;       // 2 or 3
    uint8_t bytes[3] = {};  // status with channel, then data; unused bytes 0
};

struct MidiTempoChange {
    uint64_t tick = 0;
    uint32_t microsecondsPerQuarter = 500000;
};

struct MidiFile {
    int format = 0;
    int trackCount = 0;
    // Ticks per quarter note when positive; SMPTE frames when negative
    // (high byte minus the frame rate, low byte ticks per frame).
    int16_t division = 480;
    // Every track merged, in time order; equal ticks keep track order, then file order.
    std::vector<MidiFileEvent> events;
    // In tick order; the default 120 bpm is not listed.
    std::vector<MidiTempoChange> tempoChanges;
    // The latest End of Track (or last event of a track without one), seconds.
    double endSeconds = 0.0;
};

// Parses a whole file held in memory. Answers false with one line in `error`
// for anything it cannot read in full: a truncated or lying chunk size, an
// event running past its track, a data byte with no status to run on, an
// unsupported format or time division. Never reads outside `bytes`.
bool parseMidiFile(std::span<const uint8_t> bytes, MidiFile& file, std::string& error);

}  // namespace veltrane
