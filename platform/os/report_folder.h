#pragma once

#include <string>

namespace veltrane {

// The folder the instrument writes its reports for the user into: the home
// folder ($HOME) on Linux, empty when that is unset; "C:\" on Windows, where the
// bank tools have always read them. Not for the audio thread.
std::string reportFolder();

}  // namespace veltrane
