#pragma once

#include <cstdint>

namespace veltrane {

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
