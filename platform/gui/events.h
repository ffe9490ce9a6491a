#pragma once

namespace kit {

// Mouse buttons and modifier keys held during a mouse event (bits, combined).
enum CButtonState : long {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
};

enum class VirtualKey { Text, Back, Delete, Left, Right, Up, Down, Home, End, Return, Escape, Tab };

// One key press: a character to insert (virt Text), or a virtual key, and the
// modifiers held. (No enumerator is called None: X11 defines that as a macro.)
struct KeyEvent {
    char32_t character = 0;
    VirtualKey virt = VirtualKey::Text;
    long modifiers = 0;
};

}  // namespace kit
