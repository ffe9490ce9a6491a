#pragma once

namespace veltrane {

// Blocks the calling thread for at least `milliseconds` (the editor's 100 ms waits);
// never called on the audio thread.
void sleepMilliseconds(int milliseconds);

}  // namespace veltrane
