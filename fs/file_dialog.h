#pragma once

#include <string>

#include "fs/file_selector_abi.h"

namespace veltrane {

// What each dialog shows, indexed by FileDialogKind.
struct DialogText {
    const char* title;
    const char* filterName;
    const char* pattern;
    const char* extension;  // without the dot
    bool save;
};

inline constexpr DialogText kDialogTexts[kFileDialogKinds] = {
    {"Save Patch", "Patches", "*.pat", "pat", true},  {"Save Bank", "Banks", "*.bnk", "bnk", true},
    {"Open Patch", "Patches", "*.pat", "pat", false}, {"Open Bank", "Banks", "*.bnk", "bnk", false},
    {"Open Sound", "Samples", "*.raw", "raw", false},
};

inline const DialogText& dialogTextOf(FileDialogKind kind) { return kDialogTexts[static_cast<int>(kind)]; }

// Shows the dialog of `kind` and waits for the user: the chosen full path (also a
// typed name that is no existing file: the maintenance commands are typed as
// names), or empty text when the user cancelled or no dialog could be shown.
// Linux drives zenity or kdialog (linux/dialog_programs.h); Windows shows the
// system's open and save dialogs (win32/common_dialogs.cpp).
std::string runFileDialog(FileDialogKind kind);

}  // namespace veltrane
