#pragma once

#include <string>
#include <vector>

#include "fs/file_dialog.h"

namespace veltrane {

// The dialog programs the component drives: zenity, or kdialog where only that is
// present. Both are started with an argument vector and waited for.

// The arguments for zenity (at `program`) to show `kind`, starting in `startFolder`
// when it is not empty.
std::vector<std::string> zenityArguments(const std::string& program, FileDialogKind kind,
                                         const std::string& startFolder);

// The arguments for kdialog. Its save mode serves the open dialogs too: its open
// mode refuses a typed name that is no existing file, and the maintenance
// commands are typed as names.
std::vector<std::string> kdialogArguments(const std::string& program, FileDialogKind kind,
                                          const std::string& startFolder);

}  // namespace veltrane
