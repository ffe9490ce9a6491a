/* Keeps Wine's desktop for the whole test session. Wine ends the desktop
   process a moment after the last program with a window leaves, and starts it
   again for the next one, which made each windowed test program take 14 to
   21 s instead of a fraction of a second. One hidden window, never shown,
   keeps the desktop in use until the session ends.
   The file named by the argument is made once the window exists: the desktop
   process is running then, started by this program. One started by a test
   instead would hold that test's output pipe open to the end of the session,
   and the test runner would wait for it. */
#include <windows.h>

int main(int argc, char** argv) {
    CreateWindowExA(0, "STATIC", "desktop keeper", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    if (argc > 1) {
        HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    Sleep(INFINITE);
    return 0;
}
