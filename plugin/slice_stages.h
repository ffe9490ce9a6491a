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

// The multisample library's load, called by the block driver on the audio
// thread when a reload is due. Whatever it leaves loaded is what the voices play.
// A loader in the background only takes the request there: the driver then
// keeps kSampleSetLoading in loadedSampleSet, and the loader stores the set
// number once the zones are in place.
class SampleSetLoader {
public:
    virtual ~SampleSetLoader() = default;
    virtual void loadSampleSet(int32_t set) = 0;
    virtual bool loadsInBackground() const { return false; }
    // Until the requests made so far are loaded. Only where the audio thread
    // may wait: an offline render.
    virtual void waitUntilLoaded() {}
};

}  // namespace veltrane
