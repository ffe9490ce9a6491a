// The player's panel in a top-level window under a private Xvfb: titled, of
// the panel's size, with the editor inside it, and taking part in
// WM_DELETE_WINDOW so that the close button ends the player with its session saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "editor/panel_snapshot.h"
#include "editor/synth_editor.h"
#include "integration/install_fixture.h"
#include "platform/gui/pixel_buffer.h"
#include "plugin/synth_plugin.h"
#include "platform/os/settings_store.h"
#include "player_process.h"
#include "support/jack/dummy_server.h"
#include "support/requirements.h"
#include "support/xvfb_server.h"
#include "tools/play/session.h"

// Last: Xlib's macros (None, Status) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veltrane::testing {
namespace {

// The size is held against both the window and the offscreen panel, so a panel of a new size needs
// a change here too.
constexpr int kPanelWidth = 600, kPanelHeight = 470;

// Reads the older WM_NAME property. Xlib allocates the string, so it is copied before it is freed;
// a window without a name gives an empty one.
std::string windowName(Display* d, Window w) {
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || !name) return {};
    std::string text = name;
    XFree(name);
    return text;
}

// Reads the UTF-8 title that newer window managers prefer. An absent property leaves `data` null
// and one of another type gives a count of 0, so both come back as an empty string.
std::string netWmName(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d, "_NET_WM_NAME", False);
    // The length is in units of 32 bits: 256 of them read at most 1024 bytes of title.
    if (XGetWindowProperty(d, w, property, 0, 256, False, XInternAtom(d, "UTF8_STRING", False), &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// The first child of the root named `title`, waited for.
Window findTopLevel(Display* d, const std::string& title, std::chrono::seconds limit) {
    // The window may not be there yet when the search starts, so the tree is read again every 20
    // ms until the limit; 0 then means not found. Only direct children of the root are looked at:
    // a window manager that put the window inside a frame of its own would take it out of reach.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                if (windowName(d, children[i]) == title) found = children[i];
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A failed query gives 0, the same as a window without children, so it cannot pass for the one
// child the test expects. Xlib leaves the list null when it is empty, hence the check before
// freeing.
unsigned childCount(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return count;
}

// A window that has not set WM_PROTOCOLS makes the call fail, which counts as not taking part.
bool takesDeleteWindow(Display* d, Window w) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(d, w, &protocols, &count)) return false;
    const Atom wanted = XInternAtom(d, "WM_DELETE_WINDOW", False);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == wanted;
    XFree(protocols);
    return found;
}

// Copies the window's pixels from the server. The window must be viewable and lie wholly on the
// screen, or the server refuses the request. When no image comes back, the buffer is returned as
// it was constructed.
kit::PixelBuffer screenshot(Display* d, Window w, int width, int height) {
    XSync(d, False);
    kit::PixelBuffer out(width, height);
    XImage* img =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            // The shifts hold for 8 bits a channel with red on top: 0x336699 becomes 0x33, 0x66,
            // 0x99. Alpha is set to 255, since the masks cover colour only.
            out.set(x, y,
                    {static_cast<std::uint8_t>((p & img->red_mask) >> 16),
                     static_cast<std::uint8_t>((p & img->green_mask) >> 8),
                     static_cast<std::uint8_t>(p & img->blue_mask), 255});
        }
    XDestroyImage(img);
    return out;
}

// The panel of an instrument of the test's own on the same program, drawn offscreen.
kit::PixelBuffer offscreenPanel(int program) {
    SynthPlugin instrument;
    instrument.setProgram(program);
    SynthEditor editor(instrument);
    instrument.attachView(&editor);
    kit::PixelBuffer panel = renderPanel(editor);
    // Detached before the editor, declared last and so destroyed first, goes away: the instrument
    // must not keep a pointer to it.
    instrument.attachView(nullptr);
    return panel;
}

// What a window manager sends when the user presses the close button.
void pressCloseButton(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the server take the data as longs: the protocol's atom first, then the time.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, here the
    // player.
    XSendEvent(d, w, False, NoEventMask, &e);
    // Nothing after this asks the server for a reply before the wait for the player's exit, so an
    // unflushed event would stay in Xlib's buffer and the player would never see it.
    XFlush(d);
}

TEST(PlayerWindow, OpensTitledWithThePanelAndItsCloseButtonEndsThePlayerWithASave) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    // The player and XOpenDisplay(nullptr) both find their display through the environment, so
    // Xvfb has to be up before either.
    auto x = guitest::XvfbServer::start();
    VELTRANE_REQUIRE(x != nullptr, guitest::XvfbServer::why());
    auto server = JackDummyServer::start(44100, 256);
    ASSERT_NE(server, nullptr) << JackDummyServer::why();
    InstallFixture install;
    install.writeLibrary();

    // Program 3 is looked for twice below: in the panel that is drawn and in the message about the
    // save.
    PlayerProcess player({"--no-connect", "--program", "3"});
    ASSERT_TRUE(player.waitForOutput(kPlayingLine, kPlayerStartLimit)) << player.output();

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window window = findTopLevel(d, "Veltrane", std::chrono::seconds(10));
    ASSERT_NE(window, 0u) << player.output();
    EXPECT_EQ(netWmName(d, window), "Veltrane");
    EXPECT_TRUE(takesDeleteWindow(d, window));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    EXPECT_EQ(a.width, kPanelWidth);
    EXPECT_EQ(a.height, kPanelHeight);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(childCount(d, window), 1u) << "the editor's window inside it";
    const kit::PixelBuffer expected = offscreenPanel(3);
    ASSERT_EQ(expected.width(), kPanelWidth);
    ASSERT_EQ(expected.height(), kPanelHeight);
    bool same = false;
    // The window can be mapped before its first drawing is done, so the comparison is repeated, up
    // to 200 times 20 ms, about 4 s plus the time of the screenshots. It allows no tolerance: one
    // differing pixel keeps it false.
    for (int i = 0; i < 200 && !same; ++i) {
        same = screenshot(d, window, kPanelWidth, kPanelHeight) == expected;
        if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(same) << "the window shows the panel exactly as it is drawn offscreen";

    // No signal is sent in this test, so an exit status of 0 shows that the player acted on the
    // close message by itself.
    pressCloseButton(d, window);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
    EXPECT_NE(player.output().find("the window was closed"), std::string::npos) << player.output();
    EXPECT_NE(player.output().find("saved bank and program 3"), std::string::npos) << player.output();
    EXPECT_TRUE(std::filesystem::exists(settingsFolder() + "/" + kSessionBankFile));
    XCloseDisplay(d);
}

TEST(PlayerWindow, WithoutADisplayItPlaysHeadlessAndSaysHow) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    auto server = JackDummyServer::start(44100, 256);
    ASSERT_NE(server, nullptr) << JackDummyServer::why();
    InstallFixture install;
    install.writeLibrary();
    // Taken away before the player starts, as it would otherwise inherit the display of the
    // desktop the test runs on and open a window there.
    ScopedEnv noDisplay("DISPLAY", std::nullopt);

    PlayerProcess player({"--no-connect"});
    ASSERT_TRUE(player.waitForOutput(kPlayingLine, kPlayerStartLimit)) << player.output();
    // Nothing waits for this hint, so the player has to print it before the line that says it
    // plays.
    EXPECT_NE(player.output().find("use --no-editor"), std::string::npos) << player.output();
    player.signal(SIGTERM);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

}  // namespace
}  // namespace veltrane::testing
