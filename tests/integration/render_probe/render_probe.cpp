// Renders one fixed piece through a built Veltrane plug-in and writes the raw
// output, so that two builds of the instrument (Linux and Windows) can be
// compared sample for sample:
//   veltrane_render_probe PLUGIN OUTPUT RATE
// The piece: a note on a clean program, then a chord on a program that runs
// every stage (envelopes, resonant filter, ensemble, effect, vibrato, both
// echoes). The sounds come from a library written into a temporary folder,
// with waves computed in whole numbers so that no maths library of either
// platform shapes them; the plug-in's settings point there, in a sandbox.
// The output is little-endian float32, left and right interleaved.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "library/program_record.h"
#include "platform/os/settings_store.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using veltrane::ProgramRecord;
using veltrane::VstInt32;
using veltrane::VstMidiEvent;

constexpr std::uint32_t kSampleFrames = 44100;
constexpr int kBlock = 512;

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Two triangle waves, 441 Hz and 1102.5 Hz, in 16-bit samples: harmonics for
// the filter and the effects to work on.
std::string waveSample() {
    std::string bytes;
    for (std::uint32_t i = 0; i < kSampleFrames; ++i) {
        const auto triangle = [i](std::uint32_t period, int peak) {
            const int phase = static_cast<int>(i % period);
            const int half = static_cast<int>(period / 2);
            return (phase < half ? phase : 2 * half - phase) * 2 * peak / half - peak;
        };
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(triangle(100, 12000) + triangle(40, 4000)));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

ProgramRecord program(const char* name, bool everyStage) {
    ProgramRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    float* p = r.params;
    p[veltrane::kSustain] = 1.0f;
    p[veltrane::kCutoff] = 1.0f;
    p[veltrane::kFSustain] = 1.0f;
    p[veltrane::kFRelease] = 1.0f;
    p[veltrane::kFAmount] = 1.0f;
    p[veltrane::kCoarse] = 0.5f;
    p[veltrane::kFine] = 0.5f;
    p[veltrane::kVol] = 0.5f;
    if (everyStage) {
        using namespace veltrane;
        const std::pair<int, float> values[] = {
            {kAttack, 0.1f},   {kDecay, 0.4f},     {kSustain, 0.6f},  {kRelease, 0.3f},  {kVelo, 0.5f},
            {kCutoff, 0.45f},  {kReso, 0.6f},      {kFAttack, 0.2f},  {kFDecay, 0.5f},   {kFSustain, 0.3f},
            {kFRelease, 0.4f}, {kFAmount, 0.7f},   {kFVelo, 0.3f},    {kFine, 0.55f},    {kEnsAmount, 0.6f},
            {kEnsMix, 0.5f},   {kEffType, 0.3f},   {kEffBase, 0.4f},  {kEffRate, 0.35f}, {kEffDepth, 0.6f},
            {kEffFeed, 0.5f},  {kEffShape, 0.25f}, {kEffMix, 0.5f},   {kLfoRate, 0.4f},  {kLfoDepth, 0.3f},
            {kDelTime1, 0.3f}, {kDelFeed1, 0.4f},  {kDelMix1, 0.35f}, {kDelTime2, 0.5f}, {kDelFeed2, 0.3f},
            {kDelMix2, 0.25f},
        };
        for (const auto& [index, value] : values) p[index] = value;
    }
    return r;
}

// Set 0, "Wave": one sample recorded at key 72 for every key, and soundpack 0
// with program 0 clean and program 1 through every stage.
void writeLibrary(const std::filesystem::path& folder) {
    writeFile(folder / "sf.txt", "Veltrane probe catalogue\n<Wave>\n");
    writeFile(folder / "wave.raw", waveSample());
    std::string set = "<Wave> tune <0>\n<1><wave><0><0><" + std::to_string(kSampleFrames) + ">";
    for (int i = 0; i < 12; ++i) set += "<0>";
    set += "<0><127><0><127><1.0><1.0><0.0><0.0><0><0><0>\n<<<end>\n";
    writeFile(folder / "Wave.SF.txt", set);
    std::vector<ProgramRecord> programs(256, program("Clean", false));
    programs[1] = program("Every stage", true);
    std::string bytes(programs.size() * sizeof(ProgramRecord), '\0');
    std::memcpy(bytes.data(), programs.data(), bytes.size());
    writeFile(folder / "VeltraneSoundpack0.bnk", bytes);
}

// The plug-in's settings for this process only: the registry's current-user
// key redirected to a fresh key on Windows, a fresh configuration home on Linux.
class SettingsSandbox {
public:
    explicit SettingsSandbox(const std::filesystem::path& scratch) {
#ifdef _WIN32
        key_ = "Software\\VeltraneProbe\\" + std::to_string(::GetCurrentProcessId());
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                              nullptr) != ERROR_SUCCESS ||
            ::RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
#else
        ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
#endif
        (void)scratch;
    }
    ~SettingsSandbox() {
#ifdef _WIN32
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(root_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
#endif
    }
    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

private:
#ifdef _WIN32
    std::string key_;
    HKEY root_ = nullptr;
#endif
};

struct Note {
    double at;  // seconds
    int status, key, velocity;
};

// Renders the events in host blocks, each at its frame within its block.
std::vector<float> render(veltrane::HostedPlugin& plugin, double rate, const std::vector<Note>& notes, double seconds) {
    const auto total = static_cast<std::int64_t>(seconds * rate);
    std::vector<float> out;
    std::vector<float> left(kBlock), right(kBlock);
    std::size_t next = 0;
    for (std::int64_t start = 0; start < total; start += kBlock) {
        std::vector<VstMidiEvent> events;
        for (; next < notes.size(); ++next) {
            const auto frame = static_cast<std::int64_t>(notes[next].at * rate);
            if (frame >= start + kBlock) break;
            events.push_back(veltrane::HostedPlugin::midiEvent(
                static_cast<std::uint8_t>(notes[next].status), static_cast<std::uint8_t>(notes[next].key),
                static_cast<std::uint8_t>(notes[next].velocity), static_cast<VstInt32>(frame - start)));
        }
        if (!events.empty()) plugin.processEvents(events);
        float* outputs[2] = {left.data(), right.data()};
        plugin.processReplacing(outputs, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(left[static_cast<std::size_t>(i)]);
            out.push_back(right[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PLUGIN OUTPUT RATE\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[3]);
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("veltrane-probe-" + std::to_string(
#ifdef _WIN32
                                                                          ::GetCurrentProcessId()
#else
                                                                          ::getpid()
#endif
                                                                              ));
    std::filesystem::create_directories(scratch / "library");
    int status = 0;
    try {
        SettingsSandbox sandbox(scratch);
        writeLibrary(scratch / "library");
        if (!veltrane::writeSetting(veltrane::kInstallPathSetting, (scratch / "library").string()))
            throw std::runtime_error("cannot write the InstallPath setting");
        std::string error;
        auto plugin = veltrane::HostedPlugin::load(argv[1], {}, &error);
        if (!plugin) throw std::runtime_error("cannot load " + std::string(argv[1]) + ": " + error);
        plugin->start(static_cast<float>(rate), kBlock);
        plugin->resume();
        // The first blocks load the set; what they play is not compared.
        render(*plugin, rate, {}, 0.1);
        std::vector<float> out = render(*plugin, rate, {{0.01, 0x90, 60, 100}, {0.5, 0x80, 60, 0}}, 1.0);
        plugin->setProgram(1);
        const std::vector<float> chord = render(*plugin, rate,
                                                {{0.0, 0x90, 57, 90},
                                                 {0.003, 0x90, 64, 70},
                                                 {0.011, 0x90, 69, 110},
                                                 {0.8, 0x80, 64, 0},
                                                 {1.0, 0x80, 57, 0},
                                                 {1.2, 0x80, 69, 0}},
                                                2.5);
        out.insert(out.end(), chord.begin(), chord.end());
        float peak = 0.0f;
        for (const float v : out) peak = v > peak ? v : (-v > peak ? -v : peak);
        std::printf("%zu frames, peak %.4f\n", out.size() / 2, static_cast<double>(peak));
        // An empty or silent render would compare equal to anything silent.
        if (!(peak > 0.01f)) throw std::runtime_error("the piece rendered silent");
        std::string bytes(out.size() * sizeof(float), '\0');
        std::memcpy(bytes.data(), out.data(), bytes.size());  // both targets are little-endian
        writeFile(argv[2], bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render probe: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}
