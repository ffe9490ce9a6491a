// The component on Windows: the system's standard open and save dialogs.

#include <windows.h>

#include <commdlg.h>
#include <objbase.h>

#include <string>

#include "fs/file_dialog.h"
#include "platform/os/settings_store.h"

namespace veltrane {

namespace {

// LatestPath holds at most 1023 characters; the dialog refuses a longer choice
// (FNERR_BUFFERTOOSMALL), which reads as a cancel.
constexpr DWORD kPathBufferBytes = 1024;

bool isFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder of the last chosen file, so that a dialog opens where the user was.
std::string lastFolder() {
    const std::optional<std::string> latest = readSetting(kLatestPathSetting);
    if (!latest) return {};
    const std::size_t separator = latest->find_last_of("\\/");
    if (separator == std::string::npos || separator == 0) return {};
    std::string folder = latest->substr(0, separator);
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // "C:" alone is the drive's current folder
    return isFolder(folder) ? folder : std::string();
}

// "Banks (*.bnk)", "*.bnk", "All files (*.*)", "*.*", each ended by a NUL, and a
// second NUL after the last.
std::string filterOf(const DialogText& text) {
    std::string filter = std::string(text.filterName) + " (" + text.pattern + ")";
    filter.push_back('\0');
    filter += text.pattern;
    filter.push_back('\0');
    filter += "All files (*.*)";
    filter.push_back('\0');
    filter += "*.*";
    filter.push_back('\0');
    filter.push_back('\0');
    return filter;
}

// The explorer-style dialog wants COM in a single-threaded apartment on the
// calling thread; a host that chose another model for its thread keeps it.
class ComScope {
public:
    ComScope() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (initialised_) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

}  // namespace

std::string runFileDialog(FileDialogKind kind) {
    const DialogText& text = dialogTextOf(kind);
    const std::string filter = filterOf(text);
    const std::string start = lastFolder();
    char path[kPathBufferBytes] = "";

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    // Modal to the host's window when the host's thread has one active.
    dialog.hwndOwner = ::GetActiveWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kPathBufferBytes;
    dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    dialog.lpstrTitle = text.title;
    // No OFN_FILEMUSTEXIST: a typed name that is no file must come back, since
    // the maintenance commands are typed into the open-bank dialog. The current
    // folder is the host's and stays as it was.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (text.save) {
        dialog.Flags |= OFN_OVERWRITEPROMPT;
        dialog.lpstrDefExt = text.extension;
    }

    ComScope com;
    const BOOL chosen = text.save ? ::GetSaveFileNameA(&dialog) : ::GetOpenFileNameA(&dialog);
    if (!chosen) return {};
    path[kPathBufferBytes - 1] = '\0';
    return path;
}

}  // namespace veltrane
