// The entry of the Windows test programs: the cases run on a thread of their
// own, and the process ends once its other threads have ended or stand suspended.
//
// 32-bit Wine (8.0) now and then dies of SIGSEGV (exit status 139) inside
// ExitProcess when another thread is still alive then, after every case has
// passed. GoogleTest on Windows always leaves one: it watches each thread that
// used its thread-local data with a thread of its own, which waits for that
// thread to end. Watching the main thread, that watcher outlives main; watching
// a runner thread, it ends soon after the runner does. Threads that never end
// (the RPC listener that the file dialogs' COM leaves) are suspended before the
// exit instead: a suspended thread is taken down with the process unharmed.
#ifdef _WIN32

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Arguments {
    int argc;
    char** argv;
    int status = 1;
};

DWORD WINAPI runCases(void* context) {
    auto* args = static_cast<Arguments*>(context);
    ::testing::InitGoogleTest(&args->argc, args->argv);
    args->status = RUN_ALL_TESTS();
    return 0;
}

// The other threads of this process now.
std::vector<DWORD> otherThreads() {
    std::vector<DWORD> ids;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD process = ::GetCurrentProcessId(), self = ::GetCurrentThreadId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
    ::CloseHandle(snapshot);
    return ids;
}

// Waits up to graceMs in all for the other threads to end, then suspends those
// still running: by then they are idle in a wait, holding no lock that the
// exit needs. GetThreadContext returns once a suspension has taken effect.
void settleOtherThreads(DWORD graceMs) {
    const ULONGLONG deadline = ::GetTickCount64() + graceMs;
    std::vector<DWORD> left = otherThreads();
    while (!left.empty() && ::GetTickCount64() < deadline) {
        for (DWORD id : left) {
            const HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, id);
            if (!thread) continue;
            const ULONGLONG now = ::GetTickCount64();
            ::WaitForSingleObject(thread, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
            ::CloseHandle(thread);
        }
        left = otherThreads();
    }
    for (DWORD id : left) {
        const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
        if (!thread) continue;
        if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            ::GetThreadContext(thread, &context);
        }
        ::CloseHandle(thread);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args{argc, argv};
    const HANDLE runner = ::CreateThread(nullptr, 0, runCases, &args, 0, nullptr);
    if (!runner) {
        std::fprintf(stderr, "test main: no runner thread (error %lu)\n", ::GetLastError());
        return 1;
    }
    ::WaitForSingleObject(runner, INFINITE);
    ::CloseHandle(runner);
    std::fflush(stdout);
    settleOtherThreads(2000);
    return args.status;
}

#endif  // _WIN32
