/*
 * Gives a fixed folder, the root of drive C, without checking it.
 */
#include "platform/os/report_folder.h"

namespace veltrane {

std::string reportFolder() { return "C:\\"; }

}  // namespace veltrane
