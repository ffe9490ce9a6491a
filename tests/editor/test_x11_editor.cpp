// The built Veltrane.so under a private Xvfb, driven through hosting/ as a host
// drives it: the editor opened in a window of the test's own, idled, compared
// with the offscreen snapshot, and used with xdotool as a user would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/effect_chains.h"
#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/popup_layout.h"
#include "support/xvfb_server.h"
#include "support/requirements.h"

// Last: Xlib defines None, which the engine's enumerations use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace veltrane {
namespace {

using testing::InstallFixture;

constexpr int kParentX = 100, kParentY = 80;
constexpr int kWidth = 600, kHeight = 470;
constexpr VstInt32 kSnapshotIndex = fourCharCode('q', 'f', 'V', 'T');
constexpr VstIntPtr kSnapshotValue = fourCharCode('s', 'n', 'a', 'p');

bool programInstalled(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program with its arguments and waits for it; its exit status.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// xdotool's first output line, e.g. a window id.
std::string firstLineOf(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char c = 0;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') out += c;
    close(fds[0]);
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return out;
}

// Ends the dialog programs this process started (children of ours named zenity),
// by their ids.
void endDialogsOfThisProcess() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long ppid = 0;
        stat >> pid >> comm >> state >> ppid;
        if (ppid == getpid() && comm == "(zenity)") kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    }
}

class EditorUnderX11 : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRANE_REQUIRE(programInstalled("xdotool"), "xdotool is not installed (Debian package xdotool)");
        server = guitest::XvfbServer::start(true, 1280, 1024);  // room for a file dialog
        VELTRANE_REQUIRE(server, guitest::XvfbServer::why());
        install.writeLibrary();
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
        const int s = DefaultScreen(display);
        parent = XCreateSimpleWindow(display, RootWindow(display, s), kParentX, kParentY, kWidth, kHeight, 0,
                                     BlackPixel(display, s), WhitePixel(display, s));
        XMapWindow(display, parent);
        XSync(display, False);
        plugin = load();
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override {
        if (plugin) plugin->dispatch(effEditClose);
        plugin.reset();
        reference.reset();
        if (display) XCloseDisplay(display);
    }

    std::unique_ptr<HostedPlugin> load() {
        std::string error;
        auto p = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        EXPECT_NE(p, nullptr) << error;
        if (p) p->start(44100.0f, 512);
        return p;
    }

    void openEditor() {
        ERect* r = nullptr;
        ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &r), 1);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->right - r->left, kWidth);
        ASSERT_EQ(r->bottom - r->top, kHeight);
        void* window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, window), 1);
        idle(5);
    }

    void idle(int times = 1) {
        for (int i = 0; i < times; ++i) {
            plugin->dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Idles until the condition holds, three seconds at most.
    bool idleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600; ++i) {
            XSync(display, False);
            plugin->dispatch(effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    kit::PixelBuffer screenshot(int x = 0, int y = 0, int width = kWidth, int height = kHeight) {
        XSync(display, False);
        kit::PixelBuffer out(width, height);
        XImage* img = XGetImage(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                AllPlanes, ZPixmap);
        if (!img) return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                out.set(i, j,
                        {static_cast<std::uint8_t>((p & img->red_mask) >> 16),
                         static_cast<std::uint8_t>((p & img->green_mask) >> 8),
                         static_cast<std::uint8_t>(p & img->blue_mask), 255});
            }
        XDestroyImage(img);
        return out;
    }

    // The offscreen snapshot of a second instance in the state `setUp` gives it.
    kit::PixelBuffer offscreenPanel(const std::function<void(HostedPlugin&)>& setUp = {}) {
        if (!reference) reference = load();
        if (setUp) setUp(*reference);
        std::string path = install.folder / "reference.png";
        EXPECT_EQ(reference->dispatch(effVendorSpecific, kSnapshotIndex, kSnapshotValue, path.data()), 1);
        const std::optional<kit::PixelBuffer> panel = kit::readPng(path);
        EXPECT_TRUE(panel);
        return panel ? *panel : kit::PixelBuffer();
    }

    // xdotool on screen coordinates of a point of the panel.
    void clickPanel(int x, int y) {
        run({"xdotool", "mousemove", std::to_string(kParentX + x), std::to_string(kParentY + y), "click", "1"});
    }

    std::unique_ptr<guitest::XvfbServer> server;
    InstallFixture install;
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<HostedPlugin> reference;
};

TEST_F(EditorUnderX11, TheWindowShowsExactlyTheOffscreenSnapshot) {
    openEditor();
    const kit::PixelBuffer expected = offscreenPanel();
    ASSERT_EQ(expected.width(), kWidth);
    ASSERT_EQ(expected.height(), kHeight);
    kit::PixelBuffer shot;
    EXPECT_TRUE(idleUntil([&] {
        shot = screenshot();
        return shot == expected;
    }));
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) differing += !(shot.at(x, y) == expected.at(x, y));
    EXPECT_EQ(differing, 0);

    // Closed and opened again: the same picture.
    plugin->dispatch(effEditClose);
    openEditor();
    EXPECT_TRUE(idleUntil([&] { return screenshot() == expected; }));
}

TEST_F(EditorUnderX11, DraggingAKnobAutomatesItsParameterAndRedrawsIt) {
    openEditor();
    plugin->clearRecords();
    // Attack: 0 in this program; 50 pixels up is a quarter of the knob's travel.
    run({"xdotool", "mousemove", std::to_string(kParentX + 230), std::to_string(kParentY + 257), "mousedown", "1",
         "mousemove", std::to_string(kParentX + 230), std::to_string(kParentY + 207), "mouseup", "1"});
    ASSERT_TRUE(idleUntil([&] {
        const auto calls = plugin->automateCalls();
        return !calls.empty() && calls.back().value == 0.25f;
    }));
    for (const AutomateCall& c : plugin->automateCalls()) EXPECT_EQ(c.index, kAttack);
    EXPECT_EQ(plugin->getParameter(kAttack), 0.25f);
    const kit::PixelBuffer expected = offscreenPanel([](HostedPlugin& p) { p.setParameter(kAttack, 0.25f); });
    EXPECT_TRUE(idleUntil([&] { return screenshot() == expected; }));
}

TEST_F(EditorUnderX11, AnEffectChosenFromThePopupBecomesTheEffectType) {
    openEditor();
    plugin->clearRecords();
    clickPanel(335, 450);  // the effect menu
    std::vector<std::string> names;
    for (const EffectChain& chain : kEffectChains) names.push_back(chain.name);
    const kit::CRect anchor = kit::CRect::fromSize(266 + kParentX, 445 + kParentY, 139, 10);
    // Wait for the popup (a mapped override-redirect window), then click entry
    // 13 where the kit lays it out.
    ASSERT_TRUE(idleUntil([&] {
        Window root = 0, par = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &par, &children, &n);
        bool found = false;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                found = true;
        }
        if (children) XFree(children);
        return found;
    }));
    const kit::PopupLayout layout = kit::layoutPopup(names, anchor, {0, 0, 1280, 1024});
    const kit::CRect cell = layout.entryRect(12);
    run({"xdotool", "mousemove", std::to_string(layout.bounds.left + cell.left + 6),
         std::to_string(layout.bounds.top + cell.top + 6), "click", "1"});
    // The host sees effect type 12 of 0..132 as 12 / 132, and is told so.
    constexpr float kTypeTwelve = 12.0f / 132.0f;
    ASSERT_TRUE(idleUntil([&] { return plugin->getParameter(kEffType) == kTypeTwelve; }));
    const auto calls = plugin->automateCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().index, kEffType);
    EXPECT_EQ(calls.back().value, kTypeTwelve);
    const kit::PixelBuffer expected = offscreenPanel([](HostedPlugin& p) { p.setParameter(kEffType, kTypeTwelve); });
    EXPECT_TRUE(idleUntil([&] { return screenshot() == expected; }));
}

TEST_F(EditorUnderX11, TheArrowsStepTheProgramAndTheMenusFollow) {
    openEditor();
    clickPanel(313, 27);  // the program pair's right arrow
    ASSERT_TRUE(idleUntil([&] { return plugin->program() == 1; }));
    clickPanel(297, 27);  // and back with the left one
    ASSERT_TRUE(idleUntil([&] { return plugin->program() == 0; }));
    clickPanel(297, 27);
    ASSERT_TRUE(idleUntil([&] { return plugin->program() == 1023; })) << "0 wraps to the last program";
}

TEST_F(EditorUnderX11, ANameTypedIntoTheFieldRenamesTheProgram) {
    openEditor();
    plugin->setProgram(70);
    idle(3);
    clickPanel(70, 28);  // the name field
    idle(5);
    run({"xdotool", "type", "--delay", "20", "Piano"});
    run({"xdotool", "key", "Return"});
    idle(10);
    clickPanel(127, 27);  // the rename arrow
    ASSERT_TRUE(idleUntil([&] { return plugin->programNameIndexed(70) == std::optional<std::string>("Piano"); }));
    EXPECT_EQ(plugin->programName(), "Piano");
}

// The Save Bank button runs the real file selector: zenity, typed into by
// xdotool while the editor's thread waits for the dialog.
TEST_F(EditorUnderX11, SavingABankThroughTheDialogWritesTheFile) {
    VELTRANE_REQUIRE(programInstalled("zenity"), "zenity is not installed (Debian package zenity)");
    testing::ScopedEnv gsettings("GSETTINGS_BACKEND", std::string("memory"));
    testing::ScopedEnv accessibility("NO_AT_BRIDGE", std::string("1"));
    // The file selector is the component beside the plug-in, found in the installation folder.
    std::filesystem::copy_file(VELTRANE_PLUGIN_DIR "/fs.so", install.folder / "fs.so");
    openEditor();
    const std::string target = install.folder / "saved.bnk";
    // The chooser opens in the folder the program was started from, so only a
    // bare name is typed: a typed path opens the chooser's completion, which
    // under load can take keys meant for the name.
    const std::filesystem::path startedIn = std::filesystem::current_path();
    std::filesystem::current_path(install.folder.path());
    std::thread user([&] {
        const std::string dialog =
            firstLineOf({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save Bank$"});
        if (!dialog.empty()) {
            // Under load the dialog can be found before it can take the focus
            // (BadMatch), and keys typed then are lost: ask until it has it.
            for (int i = 0; i < 25 && run({"xdotool", "windowfocus", "--sync", dialog}) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            run({"xdotool", "key", "--delay", "20", "ctrl+a"});
            run({"xdotool", "type", "--delay", "20", "saved.bnk"});
            // The first Return may only close the chooser's completion list.
            for (int i = 0; i < 10 && run({"xdotool", "search", "--name", "^Save Bank$"}) == 0; ++i) {
                run({"xdotool", "key", "--window", dialog, "Return"});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        // Whatever happened, no dialog of ours outlives the test.
        endDialogsOfThisProcess();
    });
    clickPanel(341, 27);  // Save Bnk
    // The click is handled inside this idle, which returns once the dialog is done.
    const bool saved = idleUntil([&] { return std::filesystem::exists(target); });
    user.join();
    std::filesystem::current_path(startedIn);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::filesystem::file_size(target), 208896u);
    EXPECT_EQ(plugin->program(), 0) << "the shown program is selected again";
}

}  // namespace
}  // namespace veltrane
