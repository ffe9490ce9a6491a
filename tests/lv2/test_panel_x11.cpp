// The panel as an LV2 X11 UI under a private Xvfb, loaded as a host loads it:
// the bundle's UI module dlopen'ed, its descriptor instantiated into a parent
// window of the test's, driven by port events and idle calls, and used with
// xdotool. What it writes is recorded as the host's write function sees it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/param_index.h"
#include "formats/lv2/lv2_ports.h"
#include "formats/lv2/messages.h"
#include "integration/install_fixture.h"
#include "lilv_test_host.h"
#include "support/requirements.h"
#include "support/xvfb_server.h"
#include "urid_map.h"

// Last: Xlib defines None, which the engine's enumerations use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace veltrane::testing {
namespace {

constexpr int kParentX = 40, kParentY = 30;
constexpr int kParentWidth = 700, kParentHeight = 560;
constexpr int kWidth = 600, kHeight = 470;
constexpr unsigned long kParentColour = 0xFF00FF;               // a colour the panel does not use
constexpr int kKnobLeft = 219, kKnobTop = 246, kKnobSize = 22;  // Attack

struct Write {
    uint32_t port;
    uint32_t format;
    std::vector<uint8_t> bytes;
};

bool xdotoolInstalled() { return access("/usr/bin/xdotool", X_OK) == 0; }

void runXdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
}

class Lv2PanelUnderX11 : public ::testing::Test {
protected:
    void SetUp() override {
        server = guitest::XvfbServer::start(true, 1024, 768);
        VELTRANE_REQUIRE(server, guitest::XvfbServer::why());
        install.writeLibrary();
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
        const int s = DefaultScreen(display);
        parent = XCreateSimpleWindow(display, RootWindow(display, s), kParentX, kParentY, kParentWidth, kParentHeight,
                                     0, BlackPixel(display, s), kParentColour);
        XMapWindow(display, parent);
        XSync(display, False);
        module = dlopen((std::string(VELTRANE_LV2_BUNDLE) + "/" + lv2::kUiBinaryName).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_STREQ(descriptor->URI, lv2::kUiUri);
        EXPECT_EQ(entry(1), nullptr);
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
    }

    void TearDown() override {
        if (ui) descriptor->cleanup(ui);
        if (module) dlclose(module);
        if (display) XCloseDisplay(display);
    }

    void instantiate() {
        resize = {this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                      static_cast<Lv2PanelUnderX11*>(h)->resized = {w, hgt};
                      return 0;
                  }};
        LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
        LV2_Feature mapFeature{LV2_URID__map, urids.map()};
        LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        const LV2_Feature* features[] = {&parentFeature, &mapFeature, &resizeFeature, &idleFeature, nullptr};
        const auto write = [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            static_cast<Lv2PanelUnderX11*>(const_cast<void*>(c))
                ->writes.push_back({port, format, std::vector<uint8_t>(bytes, bytes + size)});
        };
        ui = descriptor->instantiate(descriptor, lv2::kPluginUri, VELTRANE_LV2_BUNDLE, write, this, &widget, features);
        ASSERT_NE(ui, nullptr);
    }

    void portEvent(int index, float value) { descriptor->port_event(ui, static_cast<uint32_t>(index), 4, 0, &value); }

    // Idles until the condition holds, three seconds at most.
    bool idleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600; ++i) {
            XSync(display, False);
            EXPECT_EQ(idleInterface->idle(ui), 0);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void idle(int times) {
        for (int i = 0; i < times; ++i) {
            idleInterface->idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The parent's pixels of an area, as 0xRRGGBB.
    std::vector<unsigned long> pixels(int x, int y, int width, int height) {
        XSync(display, False);
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image) return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    std::vector<unsigned long> knob() { return pixels(kKnobLeft, kKnobTop, kKnobSize, kKnobSize); }

    std::vector<Write> controlWrites(int index) const {
        std::vector<Write> out;
        for (const Write& w : writes)
            if (w.format == 0 && w.port == static_cast<uint32_t>(index)) out.push_back(w);
        return out;
    }
    static float valueOf(const Write& w) {
        float v = 0.0f;
        if (w.bytes.size() == sizeof v) std::memcpy(&v, w.bytes.data(), sizeof v);
        return v;
    }

    std::unique_ptr<guitest::XvfbServer> server;
    InstallFixture install;
    UridMap urids;
    Display* display = nullptr;
    Window parent = 0;
    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    LV2UI_Resize resize{};
    std::pair<int, int> resized{0, 0};
    std::vector<Write> writes;
};

TEST_F(Lv2PanelUnderX11, ThePanelFillsA600By470ChildOfTheParent) {
    instantiate();
    const auto child = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    ASSERT_NE(child, 0u);
    Window root = 0, childParent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, child, &root, &childParent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(childParent, parent);
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(display, child, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, static_cast<unsigned>(kWidth));
    EXPECT_EQ(height, static_cast<unsigned>(kHeight));
    EXPECT_EQ(resized, std::make_pair(kWidth, kHeight));
    // Every pixel of the panel's area drawn, none beyond it.
    EXPECT_TRUE(idleUntil([&] {
        const auto panel = pixels(0, 0, kWidth, kHeight);
        return std::find(panel.begin(), panel.end(), kParentColour) == panel.end();
    }));
    const auto beyond = pixels(kWidth, kHeight, kParentWidth - kWidth, kParentHeight - kHeight);
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](unsigned long p) { return p == kParentColour; }));
    // Its first message asks the plug-in for everything the panel shows.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().port, lv2::kEventsInPort);
    EXPECT_EQ(writes.front().format, urids.id(LV2_ATOM__eventTransfer));
    const lv2::Uris uris(urids.map());
    EXPECT_EQ(lv2::readMessage(uris, reinterpret_cast<const LV2_Atom*>(writes.front().bytes.data())).kind,
              lv2::MessageKind::kRefresh);
}

TEST_F(Lv2PanelUnderX11, PortEventsAndThePluginsMessagesMoveTheKnob) {
    instantiate();
    idle(20);
    const auto atZero = knob();
    portEvent(kAttack, 0.75f);
    EXPECT_TRUE(idleUntil([&] { return knob() != atZero; })) << "a host's port value moves the knob";
    const auto atThreeQuarters = knob();

    // The plug-in's word on its value, as the notify port carries it.
    const lv2::Uris uris(urids.map());
    std::vector<uint64_t> buffer(32);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.map());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * sizeof(uint64_t));
    ASSERT_TRUE(lv2::writeParameter(forge, uris, kAttack, 0.0f));
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
    descriptor->port_event(ui, lv2::kNotifyOutPort, static_cast<uint32_t>(sizeof(LV2_Atom) + atom->size),
                           uris.atomEventTransfer, atom);
    EXPECT_TRUE(idleUntil([&] { return knob() == atZero; })) << "the plug-in's value moves it back";
    // and the host's control follows it; the host's own value is not written back.
    const auto written = controlWrites(kAttack);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(valueOf(written[0]), 0.0f);
    // The host's port as the panel wrote it is no news; a new value is.
    portEvent(kAttack, 0.0f);
    idle(10);
    EXPECT_EQ(knob(), atZero);
    portEvent(kAttack, 0.75f);
    EXPECT_TRUE(idleUntil([&] { return knob() == atThreeQuarters; }));
    EXPECT_EQ(controlWrites(kAttack).size(), 1u);
}

TEST_F(Lv2PanelUnderX11, DraggingAKnobWritesItsPort) {
    VELTRANE_REQUIRE(xdotoolInstalled(), "xdotool is not installed (Debian package xdotool)");
    instantiate();
    idle(20);
    // Attack: 0 until told otherwise; 50 pixels up is a quarter of the knob's travel.
    const int x = kParentX + kKnobLeft + kKnobSize / 2, y = kParentY + kKnobTop + kKnobSize / 2;
    runXdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "mousemove", std::to_string(x),
                std::to_string(y - 50), "mouseup", "1"});
    ASSERT_TRUE(idleUntil([&] {
        const auto w = controlWrites(kAttack);
        return !w.empty() && valueOf(w.back()) == 0.25f;
    }));
    // The host's echo of the write moves nothing and is not written again.
    const std::size_t count = writes.size();
    portEvent(kAttack, 0.25f);
    idle(5);
    EXPECT_EQ(writes.size(), count);
}

// The panel and the plug-in in one host, joined only as a host joins them: the
// panel's writes go to the plug-in's ports and events, the plug-in's messages
// to the panel's port_event.
TEST_F(Lv2PanelUnderX11, WiredToThePluginThroughAHostThePanelShowsAndChangesItsProgram) {
    // Program 0 with its Attack at three quarters, as only the plug-in knows.
    std::vector<ProgramRecord> programs(kFixtureProgramCount, neutralProgram(0, "Sine A"));
    programs[0].params[kAttack] = 0.75f;
    install.writeRecords("VeltraneSoundpack0.bnk", programs);
    BundleWorld world;
    LilvTestHost plugin(world, kFixtureRate, true);
    ASSERT_TRUE(plugin.instantiated());
    instantiate();
    idle(20);
    const auto untold = knob();
    const LV2_URID eventTransfer = urids.id(LV2_ATOM__eventTransfer);
    const auto exchange = [&] {
        std::vector<std::vector<uint8_t>> messages;
        for (const Write& w : writes) {
            if (w.format == 0 && w.port < static_cast<uint32_t>(kParamCount))
                plugin.control(static_cast<int>(w.port)) = valueOf(w);
            if (w.format == eventTransfer && w.port == lv2::kEventsInPort) messages.push_back(w.bytes);
        }
        writes.clear();
        plugin.run(256, {}, messages);
        for (const std::vector<uint8_t>& atom : plugin.notificationAtoms())
            descriptor->port_event(ui, lv2::kNotifyOutPort, static_cast<uint32_t>(atom.size()), eventTransfer,
                                   atom.data());
        idle(1);
    };
    for (int i = 0; i < 20; ++i) exchange();  // the refresh: values, program, group names
    EXPECT_NE(knob(), untold) << "the knob shows the plug-in's Attack";
    const auto atThreeQuarters = knob();

    // A drag on the panel reaches the program record through the host's port.
    VELTRANE_REQUIRE(xdotoolInstalled(), "xdotool is not installed (Debian package xdotool)");
    const int x = kParentX + kKnobLeft + kKnobSize / 2, y = kParentY + kKnobTop + kKnobSize / 2;
    runXdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "mousemove", std::to_string(x),
                std::to_string(y + 50), "mouseup", "1"});
    ASSERT_TRUE(idleUntil([&] {
        const auto w = controlWrites(kAttack);
        return !w.empty() && valueOf(w.back()) == 0.5f;
    }));
    for (int i = 0; i < 3; ++i) exchange();
    EXPECT_NE(knob(), atThreeQuarters);
    const std::vector<uint8_t> bank = plugin.save().at(lv2::kBankKey).bytes;
    ProgramRecord first{};
    std::memcpy(&first, bank.data(), sizeof first);
    EXPECT_EQ(first.params[kAttack], 0.5f);

    // The next-program arrow selects program 1 in the plug-in, as a message.
    runXdotool({"mousemove", std::to_string(kParentX + 310), std::to_string(kParentY + 24), "click", "1"});
    ASSERT_TRUE(idleUntil([&] {
        for (const Write& w : writes)
            if (w.format == eventTransfer &&
                lv2::readMessage(plugin.uris(), reinterpret_cast<const LV2_Atom*>(w.bytes.data())).kind ==
                    lv2::MessageKind::kProgram)
                return true;
        return false;
    }));
    for (int i = 0; i < 3; ++i) exchange();
    EXPECT_EQ(plugin.save().at(lv2::kProgramKey).bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace veltrane::testing
