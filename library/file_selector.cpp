#include "library/file_selector.h"

#include "library/install_path.h"
#include "library/path_utils.h"
#include "library/settings.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/settings_store.h"

namespace veltrane {

FileDialogKind fileDialogKindFor(bool open, bool patch, bool sound) {
    if (open) {
        if (sound) return FileDialogKind::OpenSound;
        return patch ? FileDialogKind::OpenPatch : FileDialogKind::OpenBank;
    }
    return patch ? FileDialogKind::SavePatch : FileDialogKind::SaveBank;
}

std::string fileSelectorLibraryPath(const std::string& installFolder) {
    return joinPath(installFolder, kFileSelectorLibraryName);
}

std::string runFileSelector(FileDialogKind kind) {
    DynamicLibrary library(fileSelectorLibraryPath(readInstallPath()));
    // Without the component there is no dialog and so no path: taking the last
    // dialog's path instead would open or overwrite a file the user did not choose.
    if (!library.loaded()) return {};

    FileSelectorExport exports[kFileDialogKinds];
    for (int i = 0; i < kFileDialogKinds; ++i)
        exports[i] = reinterpret_cast<FileSelectorExport>(library.symbol(kFileSelectorExports[i]));
    const FileSelectorExport chosen = exports[static_cast<int>(kind)];
    if (chosen == nullptr) return {};  // the library closes as it goes

    // Clear the previous answer first, so a component that stores nothing (or
    // cannot) reads as a cancel, not as the previous dialog's path.
    if (!writeRegistryValue(kLatestPathSetting, "")) return {};
    chosen();
    library.keepLoaded();  // what the component started may still need its code

    return readRegistryValue(kLatestPathSetting);
}

std::string runFileSelector(bool open, bool patch, bool sound) {
    return runFileSelector(fileDialogKindFor(open, patch, sound));
}

}  // namespace veltrane
