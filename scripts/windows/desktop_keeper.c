/* Keeps Wine's desktop for the whole test session. Wine ends the desktop
   process a moment after the last program with a window leaves, and starts it
   again for the next one, which made each windowed test program take 14 to
   21 s instead of a fraction of a second. One hidden window, never shown,
   keeps the desktop in use until the session ends. */
#include <windows.h>

int main(void) {
    CreateWindowExA(0, "STATIC", "desktop keeper", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    Sleep(INFINITE);
    return 0;
}
