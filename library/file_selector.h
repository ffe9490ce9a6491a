#pragma once

#include <string>

#include "fs/file_selector_abi.h"

namespace veltrane {

// The dialog that (open, patch, sound) asks for: sound wins when opening; saving
// knows no sound dialog and goes by patch.
FileDialogKind fileDialogKindFor(bool open, bool patch, bool sound);

// "fs.so" in the installation folder, every run of separators made one.
std::string fileSelectorLibraryPath(const std::string& installFolder);

// Loads fs.so from the installation folder afresh, calls the export of `kind` and
// answers the path it stored in LatestPath; empty text for no path (cancelled,
// component or export missing, LatestPath longer than 1023 characters). Blocks the
// editor's thread until the user is done; never called on the audio thread.
std::string runFileSelector(FileDialogKind kind);
std::string runFileSelector(bool open, bool patch, bool sound);

}  // namespace veltrane
