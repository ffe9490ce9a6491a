/*
 * Joins JACK's process cycle to the instrument: MIDI from the port and the optional sequencer ring
 * is gathered into one block and delivered before that block is rendered.
 */
#include "tools/play/player.h"

namespace veltrane {

Player::Player(uint32_t sampleRate) : sampleRate_(sampleRate), jackRate_(sampleRate) {
    instrument_ = std::make_unique<SynthPlugin>(this);
    instrument_->setSampleRate(static_cast<float>(sampleRate));
}

Player::~Player() = default;

void Player::process(std::span<const JackMidiEvent> midi, float* left, float* right, uint32_t frames) {
    uint64_t cycleStart = 0, period = 0;
    // Without a ring or client no cycle times are fetched and both stay zero.
    if (ring_ && client_) client_->cycleTimes(cycleStart, period);
    instrument_->receiveMidi(blockMidi_.gather(midi, ring_, cycleStart, period, frames));
    instrument_->render(left, right, frames);
}

void Player::sampleRateChanged(uint32_t rate) { jackRate_.store(rate, std::memory_order_relaxed); }

void Player::bufferSizeChanged(uint32_t frames) { bufferSize_.store(frames, std::memory_order_relaxed); }

}  // namespace veltrane
