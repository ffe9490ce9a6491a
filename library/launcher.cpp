/*
 * Opens the manual or starts the update tool from the installation folder, each only after
 * checking that its file can be read, so a missing one gives false before any launch is tried. The
 * folder is looked up anew for each call.
 */
#include "library/launcher.h"

#include <string>
#include <vector>

#include "library/install_path.h"
#include "library/path_utils.h"
#include "platform/os/file_probe.h"
#include "platform/os/process_launch.h"

namespace veltrane {

namespace {

bool readableFile(const std::string& path) { return readableFileSize(path).has_value(); }

// The file `name` of the installation folder; empty when the folder is unknown.
std::string installedFile(const char* name) {
    const std::string folder = readInstallPath();
    if (folder.empty()) return {};
    return joinPath(folder, name);
}

}  // namespace

bool openManual() {
    const std::string manual = installedFile(kManualFileName);
    if (manual.empty() || !readableFile(manual)) return false;
    return openDocument(manual);
}

bool runUpdateTool() {
    const std::string tool = installedFile(kUpdateToolFileName.c_str());
    // findProgram is asked as well because a readable file need not be executable.
    if (tool.empty() || !readableFile(tool) || findProgram(tool).empty()) return false;
    return launchProgram({tool, "uas"});
}

}  // namespace veltrane
