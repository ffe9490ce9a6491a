#pragma once

#include <X11/Xlib.h>

namespace kit::x11 {

// Xlib's default error handler ends the process, and a host may destroy its window
// (and with it our child) before it closes the editor. The trap is one process-wide
// handler that keeps the errors of the connections registered here and passes any
// other connection's errors to the handler that was there before. Registering and
// unregistering are locked; errors arrive on the thread that uses the connection.
void trapErrors(Display* display);
void untrapErrors(Display* display);

struct TrappedErrors {
    int count = 0;
    unsigned char lastCode = 0;
    XID lastResource = 0;
};
// The errors recorded for display since the last call.
TrappedErrors takeErrors(Display* display);

}  // namespace kit::x11
