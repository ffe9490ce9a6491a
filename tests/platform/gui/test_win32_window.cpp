// The Win32 backend under Wine: a child window inside a window of the test's
// own, checked in a screenshot of the Xvfb display against the offscreen render;
// the popup as a real window; mouse drags; the text field with the keyboard; a
// host that destroys its window first; the plug-in DLL's own editor showing its
// panel bitmap. Input is posted to the windows as the system would deliver it.
// Windows only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hosting/hosted_plugin.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/popup_layout.h"
#include "platform/gui/text_edit.h"
#include "platform/os/test_win32_support.h"
#include "test_editor.h"
#include "support/requirements.h"

using namespace guitest;

namespace {

constexpr int kParentX = 100, kParentY = 80;

// Screenshots of the X display Wine draws on, taken by ImageMagick's import: a
// Linux program, which Wine starts like any other, writing into /tmp (Z:\tmp).
class XvfbScreenshots {
public:
    // Empty when screenshots can be taken; else why not.
    static std::string unavailable() {
        if (!::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version")) return "not running under Wine";
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return "no X display";
        if (::GetFileAttributesA("Z:\\usr\\bin\\import") == INVALID_FILE_ATTRIBUTES) return "no /usr/bin/import";
        return {};
    }

    static std::optional<kit::PixelBuffer> take(const kit::CRect& r) {
        static int count = 0;
        const std::string name =
            "veltrane-shot-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count) + ".png";
        const std::string unixPath = "/tmp/" + name;
        const std::string dosPath = "Z:\\tmp\\" + name;
        // Written under another name and renamed, so the file is whole once it exists.
        std::string command = "/bin/sh -c \"/usr/bin/import -window root -crop " + std::to_string(r.width()) + "x" +
                              std::to_string(r.height()) + "+" + std::to_string(r.left) + "+" + std::to_string(r.top) +
                              " +repage png:" + unixPath + ".part && mv " + unixPath + ".part " + unixPath + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process))
            return std::nullopt;
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        for (int i = 0; i < 500 && ::GetFileAttributesA(dosPath.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
        auto shot = kit::readPng(dosPath);
        ::DeleteFileA(dosPath.c_str());
        return shot;
    }
};

// Delivers what is queued for this thread's windows, as a host's message loop does.
void pumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

LPARAM at(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

void click(HWND w, int x, int y) {
    ::PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    ::PostMessageW(w, WM_LBUTTONUP, 0, at(x, y));
}

int differingPixels(const kit::PixelBuffer& a, const kit::PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const kit::Rgba p = a.at(x, y), q = b.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;  // the screen has no alpha
        }
    return n;
}

std::wstring classOf(HWND w) {
    wchar_t name[64] = {};
    ::GetClassNameW(w, name, 64);
    return name;
}

class Win32Window : public ::testing::Test {
protected:
    HWND parent = nullptr;

    void SetUp() override {
        WNDCLASSW c{};
        c.lpfnWndProc = ::DefWindowProcW;
        c.hInstance = ::GetModuleHandleW(nullptr);
        c.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        c.lpszClassName = L"VeltraneTestHost";
        ::RegisterClassW(&c);
        parent = ::CreateWindowExW(0, L"VeltraneTestHost", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kParentX,
                                   kParentY, TestEditor::kWidth, TestEditor::kHeight, nullptr, nullptr, c.hInstance,
                                   nullptr);
        ASSERT_NE(parent, nullptr);
        ::SetForegroundWindow(parent);
        ::SetFocus(parent);
        pumpMessages();
    }
    void TearDown() override {
        if (parent) ::DestroyWindow(parent);
        pumpMessages();
    }

    HWND onlyChild() const {
        HWND first = ::GetWindow(parent, GW_CHILD);
        return first && !::GetWindow(first, GW_HWNDNEXT) ? first : nullptr;
    }

    // Idles and pumps until the condition holds, two seconds at most.
    template <typename Idle, typename Condition>
    static bool idleUntil(Idle idle, Condition done) {
        for (int i = 0; i < 200; ++i) {
            pumpMessages();
            idle();
            if (done()) return true;
            ::Sleep(10);
        }
        return false;
    }
    static auto hostIdle(veltrane::AudioEffect& effect) {
        return [&effect] { effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0); };
    }
    static void idleFor(veltrane::AudioEffect& effect, int times) {
        for (int i = 0; i < times; ++i) {
            pumpMessages();
            effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
            ::Sleep(5);
        }
    }

    // Screenshots until they show expected (Wine hands drawing to X a moment
    // later); the differing pixels of the last one.
    template <typename Idle>
    static int screenDiffers(Idle idle, const kit::CRect& where, const kit::PixelBuffer& expected) {
        int differing = -1;
        for (int attempt = 0; attempt < 10 && differing != 0; ++attempt) {
            for (int i = 0; i < 5; ++i) {
                pumpMessages();
                idle();
                ::Sleep(10);
            }
            const auto shot = XvfbScreenshots::take(where);
            if (!shot) continue;
            EXPECT_EQ(shot->width(), where.width());
            EXPECT_EQ(shot->height(), where.height());
            differing = differingPixels(*shot, expected);
        }
        return differing;
    }

    static kit::PixelBuffer offscreenRender(float knob, int menu) {
        veltrane::AudioEffect offscreen{nullptr, 1, 1};
        auto* reference = attachTestEditor(&offscreen);
        offscreen.dispatcher(veltrane::effEditOpen, 0, 0, nullptr, 0);
        reference->knob->setValue(knob);
        reference->menu->setCurrent(menu);
        offscreen.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
        kit::PixelBuffer out =
            dynamic_cast<kit::OffscreenWindow*>(reference->getFrame()->getPlatformWindow())->screen();
        offscreen.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
        return out;
    }
};

TEST_F(Win32Window, ChildWindowShowsExactlyTheOffscreenRender) {
    const std::string why = XvfbScreenshots::unavailable();
    VELTRANE_REQUIRE(why.empty(), why);
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    auto* editor = attachTestEditor(&hosted);
    veltrane::ERect* r = nullptr;
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditGetRect, 0, 0, &r, 0), 1);
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditOpen, 0, 0, parent, 0), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(dynamic_cast<kit::OffscreenWindow*>(editor->getFrame()->getPlatformWindow()), nullptr)
        << "the frame must be a real Win32 child here";
    const HWND child = onlyChild();
    ASSERT_NE(child, nullptr) << "one child window inside the host's window";
    EXPECT_EQ(classOf(child), L"VeltraneKitWindow");
    EXPECT_TRUE(::GetWindowLongW(child, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(::IsWindowVisible(child));
    RECT client{};
    ::GetClientRect(child, &client);
    EXPECT_EQ(client.right, r->right - r->left);
    EXPECT_EQ(client.bottom, r->bottom - r->top);
    editor->knob->setValue(0.6f);
    editor->menu->setCurrent(99);

    const kit::PixelBuffer expected = offscreenRender(0.6f, 99);
    ASSERT_EQ(expected.width(), TestEditor::kWidth);
    ASSERT_EQ(expected.height(), TestEditor::kHeight);
    ASSERT_EQ(expected.at(22, 22), stripColour(9)) << "the knob's face is in the reference";
    const kit::CRect onScreen = kit::CRect::fromSize(kParentX, kParentY, TestEditor::kWidth, TestEditor::kHeight);
    EXPECT_EQ(screenDiffers(hostIdle(hosted), onScreen, expected), 0) << "presented at idle";

    // Covered and uncovered: the system asks for a paint, drawn from what was presented.
    ::RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(screenDiffers([] {}, onScreen, expected), 0) << "repainted without the editor's help";

    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr) << "close removes the child";
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditOpen, 0, 0, parent, 0), 1);
    idleFor(hosted, 2);
    EXPECT_NE(onlyChild(), nullptr);
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}

TEST_F(Win32Window, PopupIsARealWindowLaidOutForTheScreenAndAClickChooses) {
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    RecordingListener listener;
    auto* editor = attachTestEditor(&hosted, &listener);
    hosted.dispatcher(veltrane::effEditOpen, 0, 0, parent, 0);
    editor->menu->setCurrent(4);
    idleFor(hosted, 3);
    const HWND child = onlyChild();
    ASSERT_NE(child, nullptr);
    auto popup = [] { return ::FindWindowW(L"VeltraneKitPopup", nullptr); };
    click(child, 45, 55);
    ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() != nullptr; }));
    ASSERT_TRUE(editor->getFrame()->getPlatformWindow()->isPopupOpen());
    const HWND open = popup();
    EXPECT_TRUE(::IsWindowVisible(open));
    EXPECT_EQ(::GetWindowLongW(open, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    EXPECT_EQ(::GetWindow(open, GW_OWNER), parent) << "owned by the host's top-level window";
    EXPECT_EQ(::GetCapture(), open) << "clicks anywhere reach it";

    // Where it should be: below the menu, laid out for this screen, drawn by the kit.
    const kit::CRect anchor = editor->menu->getViewSize().offset(kParentX, kParentY);
    const kit::CRect screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    const kit::PopupLayout layout = kit::layoutPopup(editor->menu->getEntries(), anchor, screen);
    RECT placed{};
    ::GetWindowRect(open, &placed);
    EXPECT_EQ(placed.left, layout.bounds.left);
    EXPECT_EQ(placed.top, layout.bounds.top);
    EXPECT_EQ(placed.right - placed.left, layout.bounds.width());
    EXPECT_EQ(placed.bottom - placed.top, layout.bounds.height());
    if (XvfbScreenshots::unavailable().empty()) {
        kit::PixelBuffer expected(layout.bounds.width(), layout.bounds.height());
        kit::drawPopup(expected, layout, editor->menu->getEntries(), 4, 4);
        EXPECT_EQ(screenDiffers(hostIdle(hosted), layout.bounds, expected), 0);
    }

    // Moving onto the last entry, in the last column, and clicking it.
    const kit::CRect cell = layout.entryRect(132);
    ::PostMessageW(open, WM_MOUSEMOVE, 0, at(cell.left + 5, cell.top + 5));
    click(open, cell.left + 5, cell.top + 5);
    EXPECT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() == nullptr; }));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 27);
    EXPECT_EQ(listener.reports[0].value, 132.f);
    EXPECT_EQ(editor->menu->getCurrent(), 132);
    EXPECT_NE(::GetCapture(), open);

    // A click outside dismisses the next popup without a report; so does Escape.
    struct Dismissal {
        const char* how;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool toPopup;
    };
    for (const Dismissal d : {Dismissal{"click outside", WM_LBUTTONDOWN, MK_LBUTTON, at(-20, -20), true},
                              Dismissal{"Escape", WM_KEYDOWN, VK_ESCAPE, 1, false}}) {
        click(child, 45, 55);
        ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() != nullptr; })) << d.how;
        EXPECT_EQ(::GetFocus(), child) << d.how << ": the keyboard goes to the popup while it is open";
        ::PostMessageW(d.toPopup ? popup() : child, d.message, d.wParam, d.lParam);
        EXPECT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() == nullptr; })) << d.how;
        EXPECT_EQ(listener.reports.size(), 1u) << d.how;
        EXPECT_EQ(::GetFocus(), parent) << d.how << ": and comes back after";
    }

    // The keyboard chooses too: from the selected entry down, up, a column to the
    // right (past the last entry nothing moves), then Return.
    editor->menu->setCurrent(10);
    click(child, 45, 55);
    ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() != nullptr; }));
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_UP, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RETURN})
        ::PostMessageW(child, WM_KEYDOWN, key, 1);
    EXPECT_TRUE(idleUntil(hostIdle(hosted), [&] { return popup() == nullptr; }));
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[1].value, static_cast<float>(11 + 2 * layout.rows));
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}

TEST_F(Win32Window, ADragKeepsItsControlOutsideTheWindow) {
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    RecordingListener listener;
    auto* editor = attachTestEditor(&hosted, &listener);
    hosted.dispatcher(veltrane::effEditOpen, 0, 0, parent, 0);
    editor->knob->setValue(0.2f);
    idleFor(hosted, 2);
    const HWND child = onlyChild();
    ASSERT_NE(child, nullptr);
    ::PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(25, 25));
    idleFor(hosted, 2);
    EXPECT_EQ(::GetCapture(), child) << "the drag holds the mouse";
    ::PostMessageW(child, WM_MOUSEMOVE, 0, at(25, -400));  // no button held: not a drag
    idleFor(hosted, 2);
    EXPECT_EQ(editor->knob->getValue(), 0.2f);
    ::PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(25, -400));  // far above the window
    ::PostMessageW(child, WM_LBUTTONUP, 0, at(25, -400));
    idleFor(hosted, 3);
    EXPECT_EQ(editor->knob->getValue(), 1.f) << "dragged up to the top";
    EXPECT_EQ(::GetCapture(), nullptr) << "and let go";
    EXPECT_FALSE(listener.reports.empty());
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}

TEST_F(Win32Window, TextFieldTakesTheKeyboardOnlyWhileEditing) {
    RecordingListener listener;
    kit::CFrame frame(kit::CRect(0, 0, TestEditor::kWidth, TestEditor::kHeight), parent, nullptr);
    auto* field = new kit::CTextEdit(kit::CRect::fromSize(10, 10, 80, 14), &listener, 3, "");
    frame.addView(field);
    frame.idle();
    const HWND child = onlyChild();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(::GetFocus(), parent);
    ::PostMessageW(child, WM_CHAR, 'x', 1);  // not editing: the host's, not ours
    pumpMessages();
    frame.idle();

    click(child, 20, 15);
    ASSERT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return field->isEditing(); }));
    EXPECT_EQ(::GetFocus(), child);
    EXPECT_EQ(::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS)
        << "dialog-style hosts leave it the arrows and Return";
    for (wchar_t c : std::wstring(L"pian\u00f6")) ::PostMessageW(child, WM_CHAR, c, 1);
    ::PostMessageW(child, WM_KEYDOWN, VK_BACK, 1);
    ::PostMessageW(child, WM_CHAR, 'o', 1);
    ::PostMessageW(child, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return !field->isEditing(); }));
    EXPECT_EQ(field->getText(), "piano");
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(::GetFocus(), parent) << "the keyboard is given back";

    // Clicking elsewhere in the host ends the edit too.
    click(child, 20, 15);
    ASSERT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return field->isEditing(); }));
    ::PostMessageW(child, WM_CHAR, '!', 1);
    pumpMessages();
    frame.idle();
    ::SetFocus(parent);
    EXPECT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return !field->isEditing(); }));
    EXPECT_EQ(field->getText(), "piano!");
    EXPECT_EQ(::GetFocus(), parent);
}

TEST_F(Win32Window, SurvivesTheHostDestroyingItsWindowBeforeClose) {
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    auto* editor = attachTestEditor(&hosted);
    hosted.dispatcher(veltrane::effEditOpen, 0, 0, parent, 0);
    idleFor(hosted, 3);
    // With a popup open, which goes with the host's window too.
    click(onlyChild(), 45, 55);
    ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return editor->getFrame()->getPlatformWindow()->isPopupOpen(); }));
    ::DestroyWindow(parent);  // takes our child with it
    parent = nullptr;
    EXPECT_FALSE(editor->getFrame()->getPlatformWindow()->isValid());
    EXPECT_FALSE(editor->getFrame()->getPlatformWindow()->isPopupOpen());
    EXPECT_EQ(::FindWindowW(L"VeltraneKitPopup", nullptr), nullptr);
    editor->knob->setValue(0.9f);
    idleFor(hosted, 5);  // drawing into a window that is gone
    editor->draw();
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(Win32Window, AParentThatIsNoWindowFallsBackToAnOffscreenWindow) {
    kit::CFrame frame(kit::CRect(0, 0, 40, 30), reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ffff0)),
                      nullptr);
    EXPECT_NE(dynamic_cast<kit::OffscreenWindow*>(frame.getPlatformWindow()), nullptr);
    frame.idle();
}

// The plug-in's own editor, opened by a host in its window: the panel comes from
// the DLL's BITMAP resources, found through the DLL's own module handle.
TEST_F(Win32Window, ThePlugInsEditorShowsItsPanel) {
    // Its settings in a registry key of this process and an empty installation
    // folder of its own: the instance writes nothing beside the DLL.
    veltrane::testing::RegistrySandbox registry;
    veltrane::testing::ScratchFolder install;
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillfen\\Veltrane", 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.path().c_str()),
                     static_cast<DWORD>(install.path().size() + 1));
    ::RegCloseKey(key);
    std::string error;
    auto plugin = veltrane::HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->start(44100.0f, 512);
    ASSERT_NE(plugin->effect()->flags & veltrane::effFlagsHasEditor, 0);
    veltrane::ERect* r = nullptr;
    ASSERT_EQ(plugin->dispatch(veltrane::effEditGetRect, 0, 0, &r), 1);
    ASSERT_NE(r, nullptr);
    const int width = r->right - r->left, height = r->bottom - r->top;
    const auto panel = kit::readPng(VELTRANE_SOURCE_DIR "/resources/bitmaps/271_panel.png");
    ASSERT_TRUE(panel);
    EXPECT_EQ(width, panel->width());
    EXPECT_EQ(height, panel->height());
    ::SetWindowPos(parent, nullptr, kParentX, kParentY, width, height, SWP_NOZORDER);
    ASSERT_EQ(plugin->dispatch(veltrane::effEditOpen, 0, 0, parent), 1);
    const HWND child = onlyChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(classOf(child), L"VeltraneKitWindow");
    RECT client{};
    ::GetClientRect(child, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    auto idle = [&] { plugin->dispatch(veltrane::effEditIdle); };
    for (int i = 0; i < 5; ++i) {
        pumpMessages();
        idle();
    }
    if (XvfbScreenshots::unavailable().empty()) {
        // The controls cover some of it (about 8 %); the rest shows as it is drawn.
        const int allowed = width * height * 15 / 100;
        std::optional<kit::PixelBuffer> shot;
        int differing = width * height;
        for (int attempt = 0; attempt < 5 && differing > allowed; ++attempt) {
            for (int i = 0; i < 5; ++i) {
                pumpMessages();
                idle();
                ::Sleep(10);
            }
            shot = XvfbScreenshots::take(kit::CRect::fromSize(kParentX, kParentY, width, height));
            if (shot) differing = differingPixels(*shot, *panel);
        }
        ASSERT_TRUE(shot);
        EXPECT_LT(differing, allowed) << "of " << width * height << " pixels";
    }
    plugin->dispatch(veltrane::effEditClose);
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);
}

}  // namespace

#endif  // _WIN32
