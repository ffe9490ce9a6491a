// A Standard MIDI File as the renderer takes it: any bytes.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/render/midi_file.h"

using namespace veltrane;
using veltrane::fuzz::check;

// Hands any bytes to parseMidiFile and checks both outcomes. A refusal must give a one-line error
// and leave the result as it was. An accepted file must hold well-formed channel messages, sorted
// by tick and then by track, with times that never run backwards or past the end, and a tempo map
// in tick order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiFile file;
    file.format = -5;  // a failed parse leaves the result alone
    std::string error;
    if (!parseMidiFile(std::span<const uint8_t>(data, size), file, error)) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal without its one line");
        // An accepted format is 0 or 1, so a parser that stored the header before refusing would
        // overwrite the -5.
        check(file.format == -5 && file.events.empty(), "a refused file changed the result");
        return 0;
    }
    check(file.format == 0 || file.format == 1, "a format that is not read");
    check(file.trackCount > 0 && file.division != 0, "a header that is not read");
    check(std::isfinite(file.endSeconds) && file.endSeconds >= 0.0, "end time not a time");

    const MidiFileEvent* previous = nullptr;
    for (const MidiFileEvent& e : file.events) {
        // The low four bits are the channel: 0x93 gives kind 0x90.
        const uint8_t kind = e.bytes[0] & 0xF0;
        check(e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0, "not a channel message");
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        check(e.size == (kind == 0xC0 || kind == 0xD0 ? 2 : 3), "message size does not fit its status");
        for (int i = 1; i < e.size; ++i) check(e.bytes[i] < 0x80, "a data byte with its top bit set");
        // Does work only for two-byte messages, where bytes[2] must be 0.
        for (int i = e.size; i < 3; ++i) check(e.bytes[i] == 0, "unused byte not 0");
        check(e.track < file.trackCount, "event of a track the header does not announce");
        check(std::isfinite(e.seconds) && e.seconds >= 0.0 && e.seconds <= file.endSeconds,
              "event time outside the file");
        if (previous != nullptr) {
            check(previous->tick <= e.tick && previous->seconds <= e.seconds, "events out of time order");
            if (previous->tick == e.tick) check(previous->track <= e.track, "equal ticks out of track order");
        }
        previous = &e;
    }
    for (std::size_t i = 0; i < file.tempoChanges.size(); ++i) {
        check(file.tempoChanges[i].microsecondsPerQuarter > 0, "a tempo of 0");
        // Two changes on the same tick are allowed.
        if (i > 0) check(file.tempoChanges[i - 1].tick <= file.tempoChanges[i].tick, "tempo map out of order");
    }
    return 0;
}
