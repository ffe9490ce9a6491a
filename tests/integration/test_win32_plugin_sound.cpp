// Notes through the built Veltrane.dll, loaded by hosting/ with LoadLibraryA, on
// a small sine library the test writes into a temporary installation folder
// whose InstallPath value it seeds in the registry. Windows only: a Linux build
// compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "library/neutral_program.h"
#include "library/program_record.h"
#include "platform/os/test_win32_support.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane::testing {
namespace {

constexpr double kRate = 44100.0;
constexpr double kSampleFrequency = 441.0;      // 100 frames a cycle; the sample's own pitch at MIDI note 60
constexpr std::uint32_t kSampleFrames = 26460;  // 0.6 s
constexpr VstInt32 kBlock = 512;
constexpr float kSilence = 1.0e-5f;

std::uint32_t frames(double seconds) { return static_cast<std::uint32_t>(seconds * kRate); }

// The installation: HKEY_CURRENT_USER redirected to a key of this process, in
// which Software\Quillfen\Veltrane\InstallPath names a scratch folder holding a
// catalogue of one set, "SineW": zones for keys 0..71, 72..83 and 84..127 (key =
// MIDI note + 12), each a 441 Hz sine recorded at key 72, in text files with the
// CR LF line ends of Windows; and soundpack 0, every program playing it cleanly.
class Win32Install {
public:
    Win32Install() {
        writeFile(folder / "sf.txt", "Veltrane test catalogue\r\n<SineW>\r\n");
        std::string set = "<SineW> tune <0>\r\n";
        struct Zone {
            const char* file;
            int lowKey, highKey;
        };
        for (const Zone z : {Zone{"w_low", 0, 71}, Zone{"w_mid", 72, 83}, Zone{"w_high", 84, 127}}) {
            writeSine(folder / (std::string(z.file) + ".raw"));
            set += "<1><" + std::string(z.file) + "><0><0><" + std::to_string(kSampleFrames) + ">";
            for (int i = 0; i < 12; ++i) set += "<0>";
            set += "<" + std::to_string(z.lowKey) + "><" + std::to_string(z.highKey) + "><0><127>";
            set += "<1.0><1.0><0.0><0.0><0><0><0>\r\n";
        }
        set += "<<<end>\r\n";
        writeFile(folder / "SineW.SF.txt", set);
        std::vector<ProgramRecord> programs(256, neutralProgram(0, "Sine W"));
        std::string bytes(programs.size() * sizeof(ProgramRecord), '\0');
        std::memcpy(bytes.data(), programs.data(), bytes.size());
        writeFile(folder / "VeltraneSoundpack0.bnk", bytes);
        seedInstallPath(folder.path());
    }

    // Read back with the registry's own calls, not with the code under test.
    static std::string installPath() {
        char value[1024] = {};
        DWORD size = sizeof value - 1;
        if (::RegGetValueA(HKEY_CURRENT_USER, "Software\\Quillfen\\Veltrane", "InstallPath", RRF_RT_REG_SZ, nullptr,
                           value, &size) != ERROR_SUCCESS)
            return {};
        return value;
    }

    RegistrySandbox registry;
    ScratchFolder folder;

private:
    static void seedInstallPath(const std::string& path) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillfen\\Veltrane", 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                   static_cast<DWORD>(path.size() + 1)),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    static void writeSine(const std::string& path) {
        std::string bytes;
        for (std::uint32_t i = 0; i < kSampleFrames; ++i) {
            const double phase = 2.0 * std::numbers::pi * kSampleFrequency * static_cast<double>(i) / kRate;
            const auto v =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(phase))));
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        }
        writeFile(path, bytes);
    }
};

class Win32PluginSound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Win32Install::installPath(), install.folder.path()) << "the seeded value is what the DLL reads";
        std::string error;
        plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->start(static_cast<float>(kRate), kBlock);
        plugin->resume();
        render(3 * kBlock);  // the blocks of the first load: one silent, one that loads
    }

    struct Timed {
        std::uint32_t frame;
        VstMidiEvent event;
    };
    // Renders count frames in host blocks, each event with the block its frame
    // falls in; answers the left channel.
    std::vector<float> render(std::uint32_t count, const std::vector<Timed>& events = {}) {
        std::vector<float> out, left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        for (std::uint32_t start = 0; start < count; start += kBlock) {
            const auto n = static_cast<VstInt32>(std::min<std::uint32_t>(kBlock, count - start));
            std::vector<VstMidiEvent> due;
            for (const Timed& t : events)
                if (t.frame >= start && t.frame < start + static_cast<std::uint32_t>(n)) {
                    due.push_back(t.event);
                    due.back().deltaFrames = static_cast<VstInt32>(t.frame - start);
                }
            if (!due.empty()) plugin->processEvents(due);
            plugin->processReplacing(outs, n);
            out.insert(out.end(), left.begin(), left.begin() + n);
        }
        return out;
    }
    static Timed at(std::uint32_t frame, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        return {frame, HostedPlugin::midiEvent(status, d1, d2)};
    }
    static std::span<const float> part(const std::vector<float>& s, std::uint32_t from, std::uint32_t to) {
        return std::span<const float>(s).subspan(from, to - from);
    }

    Win32Install install;
    std::unique_ptr<HostedPlugin> plugin;
};

TEST_F(Win32PluginSound, ANoteSoundsAtItsPitchInEveryZone) {
    struct Case {
        std::uint8_t note;
        double frequency;
    };
    const Case cases[] = {
        {60, kSampleFrequency},                              // the sample's own pitch, middle zone
        {72, 2.0 * kSampleFrequency},                        // an octave up, upper zone
        {48, 0.5 * kSampleFrequency},                        // an octave down, lower zone
        {67, kSampleFrequency * std::pow(2.0, 7.0 / 12.0)},  // a fifth up
    };
    for (const Case& c : cases) {
        const auto s = render(frames(0.3), {at(0, 0x90, c.note, 100)});
        render(frames(0.15), {at(0, 0x80, c.note, 0)});
        const auto held = part(s, frames(0.05), frames(0.3));
        EXPECT_GT(test::rms(held), 0.05) << int(c.note) << " sounds";
        EXPECT_NEAR(test::zeroCrossingFrequency(held, kRate), c.frequency, c.frequency * test::kHeldTonePitchTolerance)
            << int(c.note);
    }
}

TEST_F(Win32PluginSound, SilentUntilTheNoteOnsFrameAndAfterTheRelease) {
    // Envelopes are evaluated once per 440-frame slice, so a note-on at 700
    // waits at its envelope's start through the slice from 512; a 6 ms attack
    // starts from silence there.
    plugin->setParameter(kAttack, 0.05f);
    constexpr std::uint32_t kOn = 700;  // inside the second block
    const std::uint32_t off = 20 * kBlock;
    const auto s = render(off + frames(0.3), {at(kOn, 0x90, 60, 100), at(off, 0x80, 60, 0)});
    EXPECT_LT(test::peak(part(s, 0, kOn)), kSilence) << "nothing before the note-on's deltaFrames";
    EXPECT_GT(test::peak(part(s, kOn, kOn + frames(0.03))), 0.01f) << "and sound soon after it";
    EXPECT_NEAR(test::zeroCrossingFrequency(part(s, frames(0.05), off), kRate), kSampleFrequency,
                kSampleFrequency * test::kHeldTonePitchTolerance);
    EXPECT_LT(test::peak(part(s, off + frames(0.2), static_cast<std::uint32_t>(s.size()))), kSilence)
        << "the shortest release has ended the note";
}

}  // namespace
}  // namespace veltrane::testing

#endif  // _WIN32
