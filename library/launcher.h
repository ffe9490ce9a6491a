#pragma once

#include <string>

#include "platform/os/file_names.h"

namespace veltrane {

inline constexpr const char* kManualFileName = "manual.pdf";
inline const std::string kUpdateToolFileName = std::string("uas") + kExecutableSuffix;

// Opens "manual.pdf" of the installation folder with xdg-open and returns at once.
// False, and nothing started, when the document is missing or xdg-open cannot be
// started; whether a viewer then shows it is xdg-open's business. Editor's thread.
bool openManual();

// Starts the update tool, the executable "uas" of the installation folder, with the
// argument "uas", without waiting for it. False, nothing started, when it is
// missing or not executable. Editor's thread.
bool runUpdateTool();

}  // namespace veltrane
