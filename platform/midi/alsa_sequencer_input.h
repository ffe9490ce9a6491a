#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/midi/timed_midi_ring.h"

namespace veltrane {

// An ALSA sequencer client with one writable port that keyboards and
// sequencers connect to (aconnect, a patchbay). Its own thread reads the
// events, turns channel messages into MIDI bytes, stamps each with `clock`
// (microseconds) and pushes it into the ring the audio thread drains.
class AlsaSequencerInput {
public:
    using Ring = TimedMidiRing<4096>;

    // Null with the reason in `error` when there is no sequencer (/dev/snd/seq).
    static std::unique_ptr<AlsaSequencerInput> open(const std::string& clientName, std::function<uint64_t()> clock,
                                                    std::string& error);
    // Stops the reader thread and closes the client.
    ~AlsaSequencerInput();
    AlsaSequencerInput(const AlsaSequencerInput&) = delete;
    AlsaSequencerInput& operator=(const AlsaSequencerInput&) = delete;

    // "client:port" as aconnect names it.
    int client() const { return client_; }
    int port() const { return port_; }
    // The consumer side: the audio thread only.
    Ring& ring() { return ring_; }
    // Messages the full ring refused; any thread.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    AlsaSequencerInput() = default;
    void readEvents();

    struct Handles;
    std::unique_ptr<Handles> alsa_;
    std::function<uint64_t()> clock_;
    int client_ = -1;
    int port_ = -1;
    int wakeFd_[2] = {-1, -1};  // written to end the reader's poll
    Ring ring_;
    std::atomic<uint64_t> dropped_{0};
    std::thread reader_;
};

}  // namespace veltrane
