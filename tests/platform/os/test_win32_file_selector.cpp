// The file-selector component fs.dll with the system's open and save dialogs,
// driven as a user would from a second thread. Windows only: a Linux build
// compiles this file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fs/file_selector_abi.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/settings_store.h"
#include "platform/os/test_win32_support.h"

namespace veltrane {
namespace {

using testing::RegistrySandbox;
using testing::ScratchFolder;

// The file-name box of the explorer-style dialog (cmb13), or the plain edit
// control of the older template (edt1).
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;

struct FoundDialog {
    DWORD thread;
    HWND window;
};

BOOL CALLBACK findDialog(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<FoundDialog*>(data);
    char className[16] = "";
    ::GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && ::IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// The dialog the given thread shows, once it is up; null after 30 s.
HWND waitForDialog(DWORD thread) {
    FoundDialog found{thread, nullptr};
    for (int i = 0; i < 600 && found.window == nullptr; ++i) {
        ::EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&found));
        if (found.window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found.window;
}

std::string windowText(HWND window) {
    char text[256] = "";
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string currentFolderOf(HWND dialog) {
    char folder[MAX_PATH] = "";
    ::SendMessageA(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    return folder;
}

bool typeFileName(HWND dialog, const std::string& name) {
    return ::SetDlgItemTextA(dialog, kFileNameCombo, name.c_str()) ||
           ::SetDlgItemTextA(dialog, kFileNameEdit, name.c_str());
}

void press(HWND dialog, int button) {
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
}

struct DialogRun {
    int result = -1;
    std::string title;
    std::string startFolder;
};

// Calls the export on a thread of its own, as the editor's thread would, and
// answers its dialog: types `typed` and presses OK, or presses Cancel when
// `typed` is empty.
DialogRun runDialog(const DynamicLibrary& component, FileDialogKind kind, const std::string& typed) {
    const auto call =
        reinterpret_cast<FileSelectorExport>(component.symbol(kFileSelectorExports[static_cast<int>(kind)]));
    DialogRun run;
    if (call == nullptr) return run;
    std::promise<DWORD> threadId;
    std::future<DWORD> idReady = threadId.get_future();
    std::thread caller([&] {
        threadId.set_value(::GetCurrentThreadId());
        run.result = call();
    });
    const HWND dialog = waitForDialog(idReady.get());
    if (dialog != nullptr) {
        run.title = windowText(dialog);
        run.startFolder = currentFolderOf(dialog);
        if (typed.empty()) {
            press(dialog, IDCANCEL);
        } else {
            EXPECT_TRUE(typeFileName(dialog, typed));
            press(dialog, IDOK);
        }
    }
    caller.join();
    return run;
}

bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

class Win32FileSelectorThreaded : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(component.loaded()) << VELTRANE_PLUGIN_DIR "/fs.dll"; }

    RegistrySandbox registry;
    ScratchFolder scratch;
    DynamicLibrary component{VELTRANE_PLUGIN_DIR "/fs.dll"};
};

// A typed name that is no file comes back as a full path: the maintenance
// commands are typed into the open-bank dialog. The dialog starts in the folder
// of the last chosen path.
TEST_F(Win32FileSelectorThreaded, TypedNameIsStoredAsTheChosenPath) {
    ASSERT_TRUE(writeSetting(kLatestPathSetting, scratch / "previous.bnk"));
    const std::string typed = scratch / "countwaveforms12";
    const DialogRun run = runDialog(component, FileDialogKind::OpenBank, typed);
    EXPECT_EQ(run.title, "Open Bank");
    EXPECT_TRUE(sameFolder(run.startFolder, scratch.path())) << run.startFolder;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(readSetting(kLatestPathSetting), typed);
}

TEST_F(Win32FileSelectorThreaded, EachExportShowsItsDialog) {
    struct Case {
        FileDialogKind kind;
        const char* title;
        const char* typed;
        const char* stored;  // the save dialogs add their kind's extension
    };
    const Case cases[] = {
        {FileDialogKind::SavePatch, "Save Patch", "lead", "lead.pat"},
        {FileDialogKind::SaveBank, "Save Bank", "live set", "live set.bnk"},
        {FileDialogKind::OpenPatch, "Open Patch", "pad.pat", "pad.pat"},
        {FileDialogKind::OpenSound, "Open Sound", "cello.raw", "cello.raw"},
    };
    for (const Case& c : cases) {
        const DialogRun run = runDialog(component, c.kind, scratch / c.typed);
        EXPECT_EQ(run.title, c.title);
        EXPECT_EQ(run.result, 1) << c.title;
        EXPECT_EQ(readSetting(kLatestPathSetting), scratch / c.stored) << c.title;
    }
}

TEST_F(Win32FileSelectorThreaded, CancelStoresEmptyText) {
    ASSERT_TRUE(writeSetting(kLatestPathSetting, scratch / "previous.bnk"));
    const DialogRun run = runDialog(component, FileDialogKind::OpenBank, "");
    EXPECT_EQ(run.title, "Open Bank");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(readSetting(kLatestPathSetting), "");
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
