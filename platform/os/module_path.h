#pragma once

#include <string>

namespace veltrane {

// The absolute path of the real file (symbolic links followed) of the loaded
// module, shared library or executable, whose code or data holds `address`; empty
// when none does. Pass the address of something defined in the calling library.
std::string modulePathContaining(const void* address);

}  // namespace veltrane
