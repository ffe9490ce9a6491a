// pthread_once and the thread keys, served without the runtime's per-thread
// records (dll_runtime.h says why).

#include <windows.h>

#include <pthread.h>

#include <cerrno>
#include <utility>

#include "dll_runtime.h"

namespace {

// Once without the runtime's cancellation record, which pthread_once makes
// for the calling thread.
// 0 not run, 2 running, 1 done: the values the runtime's initialiser and its
// own fast path use.
constexpr long kOnceDone = 1;
constexpr long kOnceRunning = 2;

// Keys as fiber-local storage slots.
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

}  // namespace

namespace veltrane::dll_runtime {

void releaseKeys() {
    // FlsFree runs each destructor for the values threads still hold.
    for (Key& k : keys) {
        if (k.fls != FLS_OUT_OF_INDEXES) ::FlsFree(k.fls);
        k = Key{};
    }
}

}  // namespace veltrane::dll_runtime

extern "C" {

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
