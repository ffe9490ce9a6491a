// The posix-thread runtime (winpthreads) is linked into each of our DLLs, and
// it is made for programs, not for libraries that hosts load and unload many
// times: a thread that once touches it gets a record (an event, a duplicate of
// its thread handle, memory) and the runtime takes a TLS index for good, and
// its key table starts a lock with two semaphores. In a DLL none of that is
// given back at FreeLibrary, so each load and unload left them behind.
//
// And the C++ runtime never destroys a std::mutex on it (the destructor is
// empty where a mutex needs no cleanup), while the runtime allocates each
// mutex's state at its first lock and an event at its first contention: a
// std::mutex that two threads met could leave an event behind, and so did the
// runtime's own lock of its thread list when a join met a thread's end.
//
// Here the calls that start that machinery are served natively instead (the
// link redirects them here with --wrap): once, thread keys and mutexes, whose
// state needs no handle and is freed at unload at the latest. What the runtime
// still made for the unloading thread is handed back at unload.

#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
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

// ---- mutexes --------------------------------------------------------------
// A plain mutex keeps its whole state in its word: the runtime's initialiser
// -1, then 0 unlocked, 1 locked, 2 locked with waiters. A recursive or
// error-checking one (initialisers -3 and -2) points to a record of ours with
// such a word, its owner and depth; records are freed at unload, when no code
// of this DLL can hold one any more.
constexpr std::intptr_t kFresh = -1, kUnlocked = 0, kLocked = 1, kContended = 2;
constexpr std::intptr_t kFreshErrorCheck = -2, kFreshRecursive = -3;

bool plainWord(std::intptr_t word) { return word >= kFresh && word <= kContended; }

struct OwnedMutex {
    std::intptr_t word = kUnlocked;
    std::atomic<DWORD> owner{0};
    unsigned depth = 0;  // locks beyond the first, by the owner
    bool recursive = false;
    OwnedMutex* next = nullptr;
};
std::atomic<OwnedMutex*> ownedMutexes{nullptr};

// Waiters park on one of a few condition variables chosen by the word's
// address: statically initialised, they hold nothing to free.
struct ParkingSpot {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
};
constexpr std::size_t kParkingSpots = 64;
ParkingSpot parking[kParkingSpots];

ParkingSpot& spotOf(const void* word) {
    return parking[(reinterpret_cast<std::uintptr_t>(word) >> 4) % kParkingSpots];
}

// Sleeps while the word still reads kContended, at most `milliseconds`.
void park(std::intptr_t* word, DWORD milliseconds) {
    ParkingSpot& spot = spotOf(word);
    ::AcquireSRWLockExclusive(&spot.lock);
    // Checked under the spot's lock, which the unlocking thread takes after it
    // changed the word: no wake-up is lost between this check and the sleep.
    if (std::atomic_ref<std::intptr_t>(*word).load() == kContended)
        ::SleepConditionVariableSRW(&spot.wake, &spot.lock, milliseconds, 0);
    ::ReleaseSRWLockExclusive(&spot.lock);
}

void unpark(const std::intptr_t* word) {
    ParkingSpot& spot = spotOf(word);
    ::AcquireSRWLockExclusive(&spot.lock);
    ::ReleaseSRWLockExclusive(&spot.lock);
    ::WakeAllConditionVariable(&spot.wake);  // all: words share spots
}

bool tryTakeWord(std::intptr_t* word) {
    std::atomic_ref<std::intptr_t> w(*word);
    std::intptr_t fresh = kFresh;
    w.compare_exchange_strong(fresh, kUnlocked);
    std::intptr_t unlocked = kUnlocked;
    return w.compare_exchange_strong(unlocked, kLocked);
}

// Milliseconds from now until an absolute time of the system clock.
DWORD millisecondsUntil(const struct timespec& deadline) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const long long nowTicks = (static_cast<long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                               116444736000000000LL;  // 100 ns since 1970
    const long long deadlineTicks =
        static_cast<long long>(deadline.tv_sec) * 10000000LL + static_cast<long long>(deadline.tv_nsec) / 100;
    const long long left = (deadlineTicks - nowTicks + 9999) / 10000;
    if (left <= 0) return 0;
    return left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
}

// Takes the word, waiting at most until the deadline when one is given.
int takeWord(std::intptr_t* word, const struct timespec* deadline) {
    if (tryTakeWord(word)) return 0;
    // From here on the word says there may be waiters, so the holder wakes them.
    while (std::atomic_ref<std::intptr_t>(*word).exchange(kContended) != kUnlocked) {
        const DWORD wait = deadline ? millisecondsUntil(*deadline) : INFINITE;
        if (deadline && wait == 0) return ETIMEDOUT;
        park(word, wait);
    }
    return 0;
}

void releaseWord(std::intptr_t* word) {
    std::atomic_ref<std::intptr_t> w(*word);
    if (w.fetch_sub(1) != kLocked) {
        w.store(kUnlocked);
        unpark(word);
    }
}

// The record of a recursive or error-checking mutex, made at its first use.
OwnedMutex* ownedMutex(pthread_mutex_t* mutex) {
    std::atomic_ref<std::intptr_t> word(*mutex);
    std::intptr_t seen = word.load();
    if (seen != kFreshErrorCheck && seen != kFreshRecursive) return reinterpret_cast<OwnedMutex*>(seen);
    auto* made = new (std::nothrow) OwnedMutex;
    if (made == nullptr) return nullptr;
    made->recursive = seen == kFreshRecursive;
    if (!word.compare_exchange_strong(seen, reinterpret_cast<std::intptr_t>(made))) {
        delete made;  // another thread made it first
        return reinterpret_cast<OwnedMutex*>(seen);
    }
    made->next = ownedMutexes.load();
    while (!ownedMutexes.compare_exchange_weak(made->next, made)) {
    }
    return made;
}

int lockMutex(pthread_mutex_t* mutex, const struct timespec* deadline, bool wait) {
    if (plainWord(std::atomic_ref<std::intptr_t>(*mutex).load())) {
        if (!wait) return tryTakeWord(mutex) ? 0 : EBUSY;
        return takeWord(mutex, deadline);
    }
    OwnedMutex* m = ownedMutex(mutex);
    if (m == nullptr) return ENOMEM;
    const DWORD self = ::GetCurrentThreadId();
    if (m->owner.load() == self) {
        if (!m->recursive) return wait ? EDEADLK : EBUSY;
        ++m->depth;
        return 0;
    }
    if (!wait) {
        if (!tryTakeWord(&m->word)) return EBUSY;
    } else if (const int result = takeWord(&m->word, deadline); result != 0) {
        return result;
    }
    m->owner.store(self);
    m->depth = 0;
    return 0;
}

void freeOwnedMutexes() {
    for (OwnedMutex* m = ownedMutexes.exchange(nullptr); m != nullptr;) {
        OwnedMutex* next = m->next;
        delete m;
        m = next;
    }
}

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
    freeOwnedMutexes();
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

int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) { return lockMutex(mutex, nullptr, true); }

int __wrap_pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline) {
    return lockMutex(mutex, deadline, true);
}

int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) { return lockMutex(mutex, nullptr, false); }

int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
    const std::intptr_t word = std::atomic_ref<std::intptr_t>(*mutex).load();
    if (plainWord(word)) {
        releaseWord(mutex);
        return 0;
    }
    if (word == kFreshErrorCheck || word == kFreshRecursive) return EPERM;  // never locked
    auto* m = reinterpret_cast<OwnedMutex*>(word);
    if (m->owner.load() != ::GetCurrentThreadId()) return EPERM;
    if (m->depth > 0) {
        --m->depth;
        return 0;
    }
    m->owner.store(0);
    releaseWord(&m->word);
    return 0;
}

// Nothing to give back: a plain mutex holds nothing, and records go at unload.
int __wrap_pthread_mutex_destroy(pthread_mutex_t*) { return 0; }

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
