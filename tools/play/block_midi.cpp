/*
 * Builds one block's MIDI by draining the sequencer ring up to the cycle start, then merging those
 * messages with JACK's by frame. frameForArrival turns each arrival time into a frame. The
 * returned span points into merged_, so the next gather call overwrites it.
 */
#include "tools/play/block_midi.h"

namespace veltrane {

uint32_t frameForArrival(uint64_t arrival, uint64_t cycleStart, uint64_t periodMicros, uint32_t frames) {
    if (frames == 0 || periodMicros == 0) return 0;
    // Clamped at 0, since the unsigned subtraction would wrap for a cycle start smaller than one
    // period.
    const uint64_t previousStart = cycleStart > periodMicros ? cycleStart - periodMicros : 0;
    if (arrival <= previousStart) return 0;
    const uint64_t into = arrival - previousStart;
    if (into >= periodMicros) return frames - 1;
    // With a cycle start of 100000, a period of 10000 and 480 frames, arrival 95000 gives 5000 *
    // 480 / 10000 = frame 240.
    return static_cast<uint32_t>(into * frames / periodMicros);
}

std::span<const MidiMessage> BlockMidi::gather(std::span<const JackMidiEvent> jack, AlsaSequencerInput::Ring* ring,
                                               uint64_t cycleStart, uint64_t periodMicros, uint32_t frames) {
    std::size_t alsaCount = 0;
    if (ring) {
        while (alsaCount < fromAlsa_.size()) {
            const TimedMidiMessage* m = ring->peek();
            if (!m || m->micros >= cycleStart) break;
            fromAlsa_[alsaCount++] = {m->bytes[0], m->bytes[1], m->bytes[2],
                                      frameForArrival(m->micros, cycleStart, periodMicros, frames)};
            // Popped only after the copy, because m points to the ring's own entry.
            ring->pop();
        }
    }
    // Both runs are in frame order; at equal frames JACK's come first.
    std::size_t j = 0, a = 0, out = 0;
    while (out < merged_.size() && (j < jack.size() || a < alsaCount)) {
        const bool takeJack = a == alsaCount || (j < jack.size() && jack[j].frame <= fromAlsa_[a].frame);
        if (takeJack) {
            const JackMidiEvent& e = jack[j++];
            merged_[out++] = {e.bytes[0], e.bytes[1], e.bytes[2], e.frame};
        } else {
            merged_[out++] = fromAlsa_[a++];
        }
    }
    return {merged_.data(), out};
}

}  // namespace veltrane
