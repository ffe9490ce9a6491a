#include "fs/linux/dialog_programs.h"

#include <cstdlib>

#include <sys/stat.h>

#include "platform/os/process_launch.h"
#include "platform/os/settings_store.h"

namespace veltrane {

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the last chosen file, so that a dialog opens where the user was.
std::string lastFolder() {
    const std::optional<std::string> latest = readSetting(kLatestPathSetting);
    if (!latest || latest->empty() || (*latest)[0] != '/') return {};
    const std::size_t slash = latest->rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : latest->substr(0, slash);
    return isFolder(folder) ? folder : std::string();
}

std::string withSlash(std::string folder) {
    if (folder.back() != '/') folder += '/';
    return folder;
}

// The path a dialog program printed: its output without the one line end that
// ends it. A path that holds a line end itself cannot be told apart from two
// lines, and is taken as no choice.
std::string printedPath(const ProgramRun& run) {
    if (!run.started) return {};
    if (run.statusKnown && !(run.exited && run.exitStatus == 0)) return {};
    std::string path = run.output;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) return {};
    return path;
}

}  // namespace

std::vector<std::string> zenityArguments(const std::string& program, FileDialogKind kind,
                                         const std::string& startFolder) {
    const DialogText& text = dialogTextOf(kind);
    std::vector<std::string> args = {program, "--file-selection", std::string("--title=") + text.title};
    if (text.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!startFolder.empty()) args.push_back("--filename=" + withSlash(startFolder));
    args.push_back(std::string("--file-filter=") + text.filterName + " | " + text.pattern);
    args.push_back("--file-filter=All files | *");
    return args;
}

std::vector<std::string> kdialogArguments(const std::string& program, FileDialogKind kind,
                                          const std::string& startFolder) {
    const DialogText& text = dialogTextOf(kind);
    std::string start = startFolder;
    if (start.empty()) {
        const char* home = std::getenv("HOME");
        start = (home != nullptr && home[0] == '/') ? home : "/";
    }
    return {program,          "--title",
            text.title,       "--getsavefilename",
            withSlash(start), std::string(text.pattern) + "|" + text.filterName + "\n*|All files"};
}

// No dialog program present, or it failed: empty text, as for a cancel.
std::string runFileDialog(FileDialogKind kind) {
    const std::string start = lastFolder();
    const std::string zenity = findProgram("zenity");
    if (!zenity.empty()) return printedPath(runProgram(zenityArguments(zenity, kind, start)));
    const std::string kdialog = findProgram("kdialog");
    if (!kdialog.empty()) return printedPath(runProgram(kdialogArguments(kdialog, kind, start)));
    return {};
}

}  // namespace veltrane
