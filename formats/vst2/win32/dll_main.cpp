// The plug-in DLL's load-time entry. Linked into the plug-in module only (not
// into the front end library), beside entry.cpp, whose host entry the module
// exports as VSTPluginMain and main through cmake/veltrane.def.

#include <windows.h>

#include "platform/os/module_handle.h"

// Windows passes the DLL's own instance handle, which the window kit needs to find
// this DLL's bitmap resources and to register its window class (the host's
// handle finds none). Stored at every call whatever the reason; it runs under the
// loader lock, so it does nothing more.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    veltrane::setModuleHandle(instance);
    return TRUE;
}
