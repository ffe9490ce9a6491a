#pragma once

// The global operator new replaced by one that counts its calls while asked
// to: on every thread, or on the threads that set countThisThread. Include it
// in one file of a test program only; the whole program then allocates
// through it, uncounted unless asked.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Clang links its AddressSanitizer and ThreadSanitizer runtimes whole into a
// program, their own operator new and delete among them, so there the operators
// cannot be replaced: nothing is counted, and the tests that count say so and
// skip. GCC's runtimes are shared libraries, whose operators ours override.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTRANE_SANITIZER_OWNS_NEW 1
#endif
#endif

namespace veltrane::test {
#ifdef VELTRANE_SANITIZER_OWNS_NEW
inline constexpr bool kCountsAllocations = false;
#else
inline constexpr bool kCountsAllocations = true;
#endif
inline std::atomic<bool> countEveryThread{false};
inline thread_local bool countThisThread = false;
inline std::atomic<std::size_t> countedAllocations{0};
}  // namespace veltrane::test

#ifndef VELTRANE_SANITIZER_OWNS_NEW
namespace {

// Kept out of line so the compiler does not pair the malloc and free it sees
// inside with the operators below and warn of a mismatch.
[[gnu::noinline]] void* allocate(size_t size) {
    if (veltrane::test::countThisThread || veltrane::test::countEveryThread.load(std::memory_order_relaxed))
        veltrane::test::countedAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Over-aligned blocks keep the address malloc gave just before the block, so
// that every form of delete can hand it back; aligned_alloc has no counterpart
// on every platform this suite runs on.
void* allocateAligned(size_t size, std::align_val_t alignment) {
    const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
    void* raw = allocate(size + align + sizeof(void*));
    if (!raw) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t block = (start + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

[[gnu::noinline]] void release(void* p) { std::free(p); }
[[gnu::noinline]] void releaseAligned(void* p) {
    if (!p) return;
    void* raw;
    std::memcpy(&raw, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) - sizeof(void*)), sizeof raw);
    std::free(raw);
}

void* orThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return orThrow(allocate(size)); }
void* operator new[](size_t size) { return orThrow(allocate(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
#endif
