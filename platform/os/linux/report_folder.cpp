/*
 * Reads HOME on each call and returns it unchecked, even when relative.
 */
#include "platform/os/report_folder.h"

#include <cstdlib>

namespace veltrane {

std::string reportFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace veltrane
