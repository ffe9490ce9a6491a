#pragma once

#include <cstdint>

namespace veltrane {

// The engine as the block driver calls it: six stages run in this order on
// every render slice, each on frames first .. first + count - 1 of the host's two
// output arrays (adding into them or transforming them). Audio thread, except
// allNotesOff.
class SliceStages {
public:
    virtual ~SliceStages() = default;

    virtual void renderVoices(float* left, float* right, uint32_t first, uint32_t count) = 0;
    virtual void renderEnsemble(float* left, float* right, uint32_t first, uint32_t count) = 0;
    virtual void renderEffects(float* left, float* right, uint32_t first, uint32_t count) = 0;
    virtual void removeDcOffset(float* left, float* right, uint32_t first, uint32_t count) = 0;
    virtual void renderDelays(float* left, float* right, uint32_t first, uint32_t count) = 0;
    virtual void applyVolume(float* left, float* right, uint32_t first, uint32_t count) = 0;

    // Clears the signal state of every stage; the voice table survives.
    virtual void resetEngine() = 0;

    // Any thread: every voice ends at once. Called by program selection, which
    // may run on the host's user-interface thread, so an implementation takes it
    // as a request that the audio thread carries out.
    virtual void allNotesOff() = 0;
};

}  // namespace veltrane
