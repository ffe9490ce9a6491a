#pragma once

namespace veltrane {

// The plug-in library's own module, stored by its load-time entry: the base
// address of the loaded image on Linux, the instance handle on Windows. The
// window kit reads it to find the library's resources.
void* moduleHandle();
void setModuleHandle(void* handle);

// The base address of the loaded image that holds `address`; null when none does.
void* moduleBaseContaining(const void* address);

}  // namespace veltrane
