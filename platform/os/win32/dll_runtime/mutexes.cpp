// The mutexes of the C++ runtime's thread support, served in their own word
// or in records of ours, with no handle (dll_runtime.h says why).

#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include "dll_runtime.h"

namespace {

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

ParkingSpot& spotOf(const void* word) { return parking[(reinterpret_cast<std::uintptr_t>(word) >> 4) % kParkingSpots]; }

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

}  // namespace

namespace veltrane::dll_runtime {

void releaseMutexes() {
    for (OwnedMutex* m = ownedMutexes.exchange(nullptr); m != nullptr;) {
        OwnedMutex* next = m->next;
        delete m;
        m = next;
    }
}

}  // namespace veltrane::dll_runtime

extern "C" {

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

}  // extern "C"
