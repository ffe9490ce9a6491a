/*
 * Holds one process-wide pointer, null until set; being atomic, it can be read and stored from
 * different threads.
 */
#include "platform/os/module_handle.h"

#include <atomic>

namespace veltrane {

namespace {
std::atomic<void*> gModuleHandle{nullptr};
}  // namespace

void* moduleHandle() { return gModuleHandle.load(); }
void setModuleHandle(void* handle) { gModuleHandle.store(handle); }

}  // namespace veltrane
