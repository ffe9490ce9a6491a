#pragma once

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
// So the calls that start that machinery are served natively instead (the
// link redirects them to these files with --wrap): once and thread keys
// (once_and_keys.cpp) and mutexes (mutexes.cpp), whose state needs no handle.
// At unload (unload.cpp) all of it is freed, and what the runtime still made
// for the unloading thread is handed back.

namespace veltrane::dll_runtime {

// At unload, when no code of this DLL runs any more: each frees its part.
void releaseKeys();
void releaseMutexes();

}  // namespace veltrane::dll_runtime
