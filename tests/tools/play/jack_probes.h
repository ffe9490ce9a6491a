#pragma once

// The test's own JACK clients around the player: one that sends MIDI messages
// on the JACK frames they are scheduled for, and one that records what comes
// out of the player, each frame at its JACK frame time. Their process callbacks
// touch only storage made before activation and atomics.

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veltrane::testing {

// Connects two ports by name through any client; false when JACK refuses.
bool connectPorts(jack_client_t* client, const std::string& from, const std::string& to);
// Waits until a port of that name exists.
bool waitForPort(jack_client_t* client, const std::string& name, int milliseconds = 10000);

class MidiSender {
public:
    static std::unique_ptr<MidiSender> open(const std::string& name);
    ~MidiSender();

    jack_client_t* client() const { return client_; }
    std::string portName() const { return jack_port_name(port_); }
    // The frame time of the cycle now running, and JACK's period.
    uint32_t frameTime() const { return jack_frame_time(client_); }
    uint32_t period() const { return jack_get_buffer_size(client_); }
    // Sends the message in the cycle that holds `frame`, at its offset. Messages
    // go in frame order; one scheduled for a past frame goes at once and is counted late.
    void schedule(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    int late() const { return late_.load(); }
    bool allSent() const { return sent_.load() == scheduled_.load(); }

private:
    struct Message {
        uint32_t frame;
        uint8_t bytes[3];
    };
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::array<Message, 256> messages_{};
    std::atomic<int> scheduled_{0};
    std::atomic<int> sent_{0};
    std::atomic<int> late_{0};
};

class AudioCapture {
public:
    // Room for `seconds` of the two channels at the server's rate.
    static std::unique_ptr<AudioCapture> open(const std::string& name, double seconds);
    ~AudioCapture();

    jack_client_t* client() const { return client_; }
    std::string leftPort() const { return jack_port_name(left_); }
    std::string rightPort() const { return jack_port_name(right_); }
    // Recording runs from the first cycle after start(); firstFrame() is that
    // cycle's frame time once it has run.
    void start() { recording_.store(true); }
    bool hasStarted() const { return recorded_.load() > 0; }
    uint32_t firstFrame() const { return firstFrame_.load(); }
    std::size_t recorded() const { return recorded_.load(); }
    // Cycles the capture was not run for (they stay silent in the recording).
    int gaps() const { return gaps_.load(); }
    // What was recorded so far, frame 0 being firstFrame().
    std::span<const float> left() const { return {left_data_.data(), recorded()}; }
    std::span<const float> right() const { return {right_data_.data(), recorded()}; }

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    std::vector<float> left_data_;
    std::vector<float> right_data_;
    std::atomic<bool> recording_{false};
    std::atomic<uint32_t> firstFrame_{0};
    std::atomic<std::size_t> recorded_{0};
    std::atomic<int> gaps_{0};
};

}  // namespace veltrane::testing
