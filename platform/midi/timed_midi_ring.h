#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace veltrane {

// A short MIDI message with the time it arrived, in the microseconds of the
// clock its producer was given.
struct TimedMidiMessage {
    uint64_t micros = 0;
    uint8_t size = 0;
    uint8_t bytes[3] = {};
};

// A fixed ring between one producer thread and one consumer thread, neither of
// which ever waits or allocates: push on the producer, peek and pop on the
// consumer (the audio thread). A full ring refuses the message.
template <std::size_t Capacity>
class TimedMidiRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two, so the counters wrap cleanly");

public:
    bool push(const TimedMidiMessage& message) {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[write & (Capacity - 1)] = message;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }
    // The oldest message, or null when there is none; valid until pop.
    const TimedMidiMessage* peek() const {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[read & (Capacity - 1)];
    }
    void pop() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    std::array<TimedMidiMessage, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace veltrane
