// The posix-thread runtime (winpthreads) is linked into each of our DLLs, and
// it is made for programs, not for libraries that hosts load and unload many
// times: a thread that once touches it gets a record (an event, a duplicate of
// its thread handle, memory) and the runtime takes a TLS index for good, and
// its key table starts a lock with two semaphores. In a DLL none of that is
// given back at FreeLibrary, so each load and unload left them behind.
//
// Here the calls that start that machinery on the host's threads are served
// natively instead (the link redirects them here with --wrap), and what the
// runtime still made for the unloading thread is handed back at unload.

#include <windows.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

// The runtime's own thread-exit hook, public in its library.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace __gnu_cxx {
// Frees the C++ runtime's emergency exception arena (tens of kilobytes).
void __freeres() noexcept;
}

namespace {

// ---- once, without the runtime's per-thread cancellation record ----------
// 0 not run, 2 running, 1 done: the values the runtime's initialiser and its
// own fast path use.
constexpr long kOnceDone = 1;
constexpr long kOnceRunning = 2;

// ---- keys, as fiber-local storage slots ----------------------------------
// FLS rather than TLS: FlsFree runs the destructor for every thread's value,
// so unloading frees the values of threads that are still alive too.
constexpr unsigned kMaxKeys = 16;

struct Key {
    DWORD fls = FLS_OUT_OF_INDEXES;
    void (*destructor)(void*) = nullptr;
};
Key keys[kMaxKeys];
SRWLOCK keysLock = SRWLOCK_INIT;

template <unsigned N>
void WINAPI runDestructor(void* value) {
    if (value != nullptr && keys[N].destructor != nullptr) keys[N].destructor(value);
}

template <unsigned... N>
constexpr PFLS_CALLBACK_FUNCTION kDestructors[] = {runDestructor<N>...};

template <unsigned... N>
constexpr auto destructorTable(std::integer_sequence<unsigned, N...>) {
    return kDestructors<N...>;
}

bool validKey(pthread_key_t key) { return key < kMaxKeys && keys[key].fls != FLS_OUT_OF_INDEXES; }

// ---- what the runtime keeps for the thread that loads us -----------------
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
    for (Key& k : keys) {
        if (k.fls != FLS_OUT_OF_INDEXES) ::FlsFree(k.fls);
        k = Key{};
    }
    // As if this thread ended: the runtime closes its event and its thread
    // handle and frees the record. Then its index goes too.
    if (__xl_f != nullptr) __xl_f(nullptr, DLL_THREAD_DETACH, nullptr);
    if (runtimeTlsIndex != TLS_OUT_OF_INDEXES) ::TlsFree(runtimeTlsIndex);
    runtimeTlsIndex = TLS_OUT_OF_INDEXES;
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

int __wrap_pthread_once(pthread_once_t* once, void (*run)()) {
    auto* state = reinterpret_cast<volatile LONG*>(once);
    for (;;) {
        const LONG seen = ::InterlockedCompareExchange(state, kOnceRunning, 0);
        if (seen == kOnceDone) return 0;
        if (seen == 0) {
            run();
            ::InterlockedExchange(state, kOnceDone);
            return 0;
        }
        ::SwitchToThread();  // another thread runs it: initialisers are short
    }
}

int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    static constexpr auto callbacks = destructorTable(std::make_integer_sequence<unsigned, kMaxKeys>{});
    ::AcquireSRWLockExclusive(&keysLock);
    int result = EAGAIN;
    for (unsigned i = 0; i < kMaxKeys; ++i) {
        if (keys[i].fls != FLS_OUT_OF_INDEXES) continue;
        keys[i].destructor = destructor;
        keys[i].fls = ::FlsAlloc(destructor != nullptr ? callbacks[i] : nullptr);
        if (keys[i].fls == FLS_OUT_OF_INDEXES) break;
        *key = i;
        result = 0;
        break;
    }
    ::ReleaseSRWLockExclusive(&keysLock);
    return result;
}

int __wrap_pthread_key_delete(pthread_key_t key) {
    ::AcquireSRWLockExclusive(&keysLock);
    int result = EINVAL;
    if (validKey(key)) {
        // POSIX runs no destructors when a key is deleted.
        keys[key].destructor = nullptr;
        ::FlsFree(keys[key].fls);
        keys[key] = Key{};
        result = 0;
    }
    ::ReleaseSRWLockExclusive(&keysLock);
    return result;
}

void* __wrap_pthread_getspecific(pthread_key_t key) {
    if (key >= kMaxKeys) return nullptr;
    const DWORD error = ::GetLastError();  // callers read errors after this
    void* value = ::FlsGetValue(keys[key].fls);
    ::SetLastError(error);
    return value;
}

int __wrap_pthread_setspecific(pthread_key_t key, const void* value) {
    if (key >= kMaxKeys) return EINVAL;
    const DWORD error = ::GetLastError();
    const bool ok = ::FlsSetValue(keys[key].fls, const_cast<void*>(value)) != 0;
    ::SetLastError(error);
    return ok ? 0 : ENOMEM;
}

}  // extern "C"
