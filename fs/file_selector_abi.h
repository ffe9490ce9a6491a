#pragma once

// What the plug-in and the file-selector component (fs.so, fs.dll) agree on. Each export
// takes no argument, shows its dialog, returns only when the user is done, and
// stores the chosen full path (also a typed name that is no existing file) in the
// LatestPath setting, or empty text when the user cancels. The plug-in ignores the
// int it returns (1 when a path was stored, 0 otherwise).

namespace veltrane {

enum class FileDialogKind { SavePatch, SaveBank, OpenPatch, OpenBank, OpenSound };
inline constexpr int kFileDialogKinds = 5;

extern "C" {
typedef int (*FileSelectorExport)(void);
}

#ifdef _WIN32
inline constexpr const char* kFileSelectorLibraryName = "fs.dll";
#else
inline constexpr const char* kFileSelectorLibraryName = "fs.so";
#endif

// Indexed by FileDialogKind.
inline constexpr const char* kFileSelectorExports[kFileDialogKinds] = {
    "qfnSavePatchSelector", "qfnSaveBankSelector",  "qfnOpenPatchSelector",
    "qfnOpenBankSelector",  "qfnOpenSoundSelector",
};

}  // namespace veltrane
