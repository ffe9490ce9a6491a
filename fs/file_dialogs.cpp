// The five exports of the component (see fs/file_selector_abi.h). They run on the editor's
// thread of the plug-in that loaded the component and block it until the user is done.

#include <exception>

#include "fs/file_dialog.h"
#include "fs/file_selector_abi.h"
#include "platform/os/settings_store.h"

namespace veltrane {
namespace {

int showAndStore(FileDialogKind kind) noexcept {
    try {
        const std::string path = runFileDialog(kind);
        if (!path.empty() && writeSetting(kLatestPathSetting, path)) return 1;
    } catch (const std::exception&) {
        // Nothing may unwind into the caller's C frame: fall through to a cancel.
    }
    try {
        writeSetting(kLatestPathSetting, "");
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace
}  // namespace veltrane

#ifdef _WIN32
// With one export marked, the linker exports nothing else.
#define VELTRANE_FS_EXPORT extern "C" __declspec(dllexport)
#else
#define VELTRANE_FS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VELTRANE_FS_EXPORT int qfnSavePatchSelector(void) {
    return veltrane::showAndStore(veltrane::FileDialogKind::SavePatch);
}
VELTRANE_FS_EXPORT int qfnSaveBankSelector(void) { return veltrane::showAndStore(veltrane::FileDialogKind::SaveBank); }
VELTRANE_FS_EXPORT int qfnOpenPatchSelector(void) {
    return veltrane::showAndStore(veltrane::FileDialogKind::OpenPatch);
}
VELTRANE_FS_EXPORT int qfnOpenBankSelector(void) { return veltrane::showAndStore(veltrane::FileDialogKind::OpenBank); }
VELTRANE_FS_EXPORT int qfnOpenSoundSelector(void) {
    return veltrane::showAndStore(veltrane::FileDialogKind::OpenSound);
}
