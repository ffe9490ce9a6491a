/*
 * Blocks the calling thread; zero or negative times return at once.
 */
#include "platform/os/sleep.h"

#include <windows.h>

namespace veltrane {

void sleepMilliseconds(int milliseconds) {
    // A negative value cast to DWORD would become a wait of weeks.
    if (milliseconds <= 0) return;
    ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace veltrane
