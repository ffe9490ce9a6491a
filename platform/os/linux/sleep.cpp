#include "platform/os/sleep.h"

#include <cerrno>
#include <ctime>

namespace veltrane {

void sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal handled by the host interrupts the sleep; go on with what is left.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace veltrane
