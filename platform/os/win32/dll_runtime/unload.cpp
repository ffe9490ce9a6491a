// What the DLL hands back when a host unloads it (dll_runtime.h says why).

#include <windows.h>

#include <pthread.h>

#include <cstdlib>

#include "dll_runtime.h"

// The runtime's own thread-exit hook, public in its library.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace __gnu_cxx {
// Frees the C++ runtime's emergency exception arena (tens of kilobytes).
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

DWORD runtimeTlsIndex = TLS_OUT_OF_INDEXES;
bool processExiting = false;

// The runtime takes its TLS index the first time a thread asks for its own
// record. Asked here, at load, the index is the lowest free one, which a probe
// just before finds; the record read back through it confirms it.
void learnRuntimeTlsIndex() {
    const DWORD probe = ::TlsAlloc();
    if (probe == TLS_OUT_OF_INDEXES) return;
    ::TlsFree(probe);
    (void)pthread_self();
    if (::TlsGetValue(probe) != nullptr) runtimeTlsIndex = probe;
}

void releaseRuntime() {
    // At process exit other threads were stopped wherever they were, holding
    // whatever lock: nothing is freed then, the system takes it all back.
    if (processExiting) return;
    veltrane::dll_runtime::releaseKeys();
    // As if this thread ended: the runtime closes its event and its thread
    // handle and frees the record. Then its index goes too.
    if (__xl_f != nullptr) __xl_f(nullptr, DLL_THREAD_DETACH, nullptr);
    if (runtimeTlsIndex != TLS_OUT_OF_INDEXES) ::TlsFree(runtimeTlsIndex);
    runtimeTlsIndex = TLS_OUT_OF_INDEXES;
    veltrane::dll_runtime::releaseMutexes();
    __gnu_cxx::__freeres();
}

// First of all constructors, so its exit handler runs after every static
// destructor of the DLL.
__attribute__((constructor(101))) void startRuntime() {
    learnRuntimeTlsIndex();
    std::atexit(releaseRuntime);
}

// The loader calls TLS callbacks before the DLL's entry at detach, so this
// learns whether the process is ending before the exit handlers run.
void NTAPI noteDetach(PVOID, DWORD reason, PVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) processExiting = true;
}

}  // namespace

extern "C" {
// Between the loader's markers .CRT$XLA and .CRT$XLZ: a TLS callback.
__attribute__((section(".CRT$XLY"), used)) PIMAGE_TLS_CALLBACK veltraneNoteDetach = noteDetach;
}
