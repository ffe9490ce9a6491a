#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veltrane {

// One short MIDI message of a JACK block, at its frame inside the block.
struct JackMidiEvent {
    uint32_t frame = 0;
    uint8_t size = 0;  // 1..3; longer messages (SysEx) are not passed on
    uint8_t bytes[3] = {};
};

// What a JACK client drives. process runs on JACK's real-time thread: it may
// not lock, allocate, touch a file or wait. The other calls come from JACK's
// notification thread while process is not running (JACK's own rule).
class JackProcessor {
public:
    virtual ~JackProcessor() = default;
    virtual void process(std::span<const JackMidiEvent> midi, float* left, float* right, uint32_t frames) = 0;
    virtual void sampleRateChanged(uint32_t rate) = 0;
    virtual void bufferSizeChanged(uint32_t frames) = 0;
};

// A JACK client with one MIDI input port and two audio output ports, as a
// synthesizer shows itself in a patchbay. Not copyable; open, activate,
// connect, deactivate and the destructor on one control thread.
class JackClient {
public:
    // Opens the client on the default server (JACK_DEFAULT_SERVER, else
    // "default") without starting one, and registers "midi_in", "out_l" and
    // "out_r". Null with the reason in `error` when no server takes it;
    // `noServer` then tells a missing server from one that refused.
    static std::unique_ptr<JackClient> open(const std::string& name, std::string& error, bool* noServer = nullptr);
    // Deactivates and closes the client (unless the server went first).
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Starts the process callbacks; `processor` outlives the activation.
    bool activate(JackProcessor& processor, std::string& error);
    // Stops them: once it returns, process is not running and will not run.
    void deactivate();
    // Connects out_l and out_r to the first two physical playback ports; false
    // with the reason when there are none or JACK refuses.
    bool connectToPlayback(std::string& error);

    std::string clientName() const;  // as the server gave it (it may add a suffix)
    uint32_t sampleRate() const;
    uint32_t bufferSize() const;

    // The server ended or threw the client out (jack_on_info_shutdown); the
    // reason JACK gave. Any thread.
    bool serverGone() const { return serverGone_.load(std::memory_order_acquire); }
    std::string shutdownReason() const;

    // JACK's clock, microseconds, and the same clock's time at the start of the
    // current process cycle with the cycle's length. `now` from any thread;
    // cycleTimes on the process thread only.
    static uint64_t now();
    void cycleTimes(uint64_t& cycleStartMicros, uint64_t& periodMicros) const;

private:
    JackClient() = default;
    static int processCallback(uint32_t frames, void* self);
    static int sampleRateCallback(uint32_t rate, void* self);
    static int bufferSizeCallback(uint32_t frames, void* self);
    void noteServerGone(const char* reason);

    struct Handles;
    std::unique_ptr<Handles> jack_;
    JackProcessor* processor_ = nullptr;
    std::vector<JackMidiEvent> midi_;  // room for one block's messages, made before activation
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> active_{false};
    char shutdownReason_[256] = {};  // written once by the shutdown callback before serverGone_
};

}  // namespace veltrane
