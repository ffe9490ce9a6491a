/*
 * Keeps one mutex-guarded table from connection to recorded errors, which a single Xlib handler
 * fills and takeErrors reads and empties. The first trapErrors installs that handler, and removing
 * the last entry takes it out again. Errors reach the table only when Xlib reads from the server,
 * so a caller that needs the verdict on a request at once has to sync before it calls takeErrors.
 */
#include "platform/gui/x11/x11_error_trap.h"

#include <map>
#include <mutex>

namespace kit::x11 {

namespace {

struct Trap {
    std::mutex mutex;
    std::map<Display*, TrappedErrors> displays;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

Trap& trap() {
    static Trap t;
    return t;
}

int handleError(Display* display, XErrorEvent* error) {
    Trap& t = trap();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.displays.find(display);
        if (it != t.displays.end()) {
            ++it->second.count;
            it->second.lastCode = error->error_code;
            it->second.lastResource = error->resourceid;
            return 0;
        }
        // Copied under the lock but called after its release: the mutex is not recursive, and the
        // older handler may run unrelated code.
        previous = t.previous;
    }
    return previous ? previous(display, error) : 0;
}

}  // namespace

void trapErrors(Display* display) {
    Trap& t = trap();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.displays[display] = {};
    if (!t.installed) {
        t.previous = XSetErrorHandler(handleError);
        t.installed = true;
    }
}

void untrapErrors(Display* display) {
    Trap& t = trap();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.displays.erase(display);
    if (t.displays.empty() && t.installed) {
        // Hand the process its handler back, so nothing points into this library once
        // a host unloads it; someone who installed a handler after us keeps theirs.
        XErrorHandler current = XSetErrorHandler(t.previous);
        if (current != handleError) XSetErrorHandler(current);
        t.installed = false;
        t.previous = nullptr;
    }
}

TrappedErrors takeErrors(Display* display) {
    Trap& t = trap();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.displays.find(display);
    if (it == t.displays.end()) return {};
    TrappedErrors e = it->second;
    // Reset rather than erased, so the connection stays trapped.
    it->second = {};
    return e;
}

}  // namespace kit::x11
