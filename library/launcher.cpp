#include "library/launcher.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/install_path.h"
#include "library/path_utils.h"
#include "platform/os/process_launch.h"

namespace veltrane {

namespace {

bool readableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// A relative installation folder such as "-x" would give an argument that the
// program reads as an option; "./-x/..." names the same file and is never one.
std::string asArgument(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

// The file `name` of the installation folder; empty when the folder is unknown.
std::string installedFile(const char* name) {
    const std::string folder = readInstallPath();
    if (folder.empty()) return {};
    return asArgument(joinPath(folder, name));
}

}  // namespace

bool openManual() {
    const std::string manual = installedFile(kManualFileName);
    if (manual.empty() || !readableFile(manual)) return false;
    return launchProgram({"xdg-open", manual});
}

bool runUpdateTool() {
    const std::string tool = installedFile(kUpdateToolFileName);
    if (tool.empty() || !readableFile(tool) || ::access(tool.c_str(), X_OK) != 0) return false;
    return launchProgram({tool, "uas"});
}

}  // namespace veltrane
