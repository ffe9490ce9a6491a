// A sequence of parameter values from a host's automation (NaN, infinities,
// huge, negative, denormal, any bit pattern) on every index, program changes and
// notes among them, each step rendered; then the names the program-name
// generator makes from what the values left in the store.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/plugin_harness.h"
#include "library/program_names.h"
#include "library/program_store_host.h"
#include "plugin/host_parameters.h"

using namespace veltrane;
using veltrane::fuzz::check;

namespace {

constexpr float kHostile[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    FLT_MAX,
    -FLT_MAX,
    1e30f,
    -1e30f,
    3e9f,
    -3e9f,
    2147483648.0f,
    65536.0f,
    32768.0f,
    -32769.0f,
    FLT_MIN,
    -FLT_MIN,
    1e-45f,
    -0.0f,
    0.0f,
    1.0f,
    0.5f,
    0.9999999f,
    1.0000001f,
    -1.0f,
    -0.5f,
    132.0f,
    132.9f,
    133.0f,
    76.9f,
    13.0f,
    14.0f,
    120.0f,
    121.0f,
    56.9f,
    63.0f,
    64.0f,
    15.0f,
    16.0f,
    1023.0f,
};

float hostileValue(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return std::bit_cast<float>(in.ConsumeIntegral<uint32_t>());
    return kHostile[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kHostile) - 1)];
}

// The generator reads each record's Multisample and EffType: name the
// programs the values reached, when the plug-in offers its store for it.
template <typename Plugin>
void namePrograms(Plugin& plugin, FuzzedDataProvider& in) {
    if constexpr (std::is_base_of_v<ProgramStoreHost, Plugin>) {
        ProgramStoreHost& host = plugin;
        const int p = in.ConsumeIntegralInRange<int>(0, kProgramCount - 1);
        makeProgramName(host, p);
        check(host.programs()[static_cast<std::size_t>(p)].name[kProgramNameMax] == '\0', "name fills its field");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installLibrary();
    fuzz::HostedPlugin::shared();
    return 0;
}

namespace {

void runOne(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::HostedPlugin& plugin = fuzz::HostedPlugin::shared();
    plugin.startInput(44100.0f, 441);
    std::vector<VstMidiEvent> notes = {fuzz::midiEvent(0x90, 60, 100, 0), fuzz::midiEvent(0x90, 64, 127, 5)};
    std::vector<VstEvent*> list;
    for (VstMidiEvent& e : notes) list.push_back(reinterpret_cast<VstEvent*>(&e));

    // Programs whose records the automation may have written.
    std::vector<bool> touched(kProgramCount, false);
    touched[0] = true;
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        const uint8_t op = in.ConsumeIntegralInRange<uint8_t>(0, 15);
        if (op < 10) {
            const VstInt32 index = in.ConsumeIntegralInRange<VstInt32>(-1, kParamCount);
            const float value = hostileValue(in);
            plugin.setParameter(index, value);
            const float back = plugin.getParameter(index);
            const int highest = highestChoice(index);
            if (index >= 0 && index < kProgramParamCount && !std::isnan(value) && highest == 0)
                check(back == value, "a stored parameter does not read back");
            if (highest > 0 && !std::isnan(value)) {
                // A choice reads back as the nearest of its steps over 0..1.
                const float steps = back * static_cast<float>(highest);
                const float wanted = std::clamp(value, 0.0f, 1.0f);
                check(back >= 0.0f && back <= 1.0f && std::fabs(steps - std::round(steps)) < 1e-3f &&
                          std::fabs(back - wanted) <= 0.5f / static_cast<float>(highest) + 1e-6f,
                      "a choice does not read back as its nearest step");
            }
        } else if (op < 12) {
            plugin.dispatch(effSetProgram, 0, in.ConsumeIntegralInRange<VstInt32>(-1, kProgramCount));
            touched[static_cast<std::size_t>(plugin.dispatch(effGetProgram))] = true;
        } else if (op < 13) {
            plugin.sendEvents(list);
        } else {
            plugin.render(in.ConsumeIntegralInRange<uint32_t>(0, 1500));
        }
    }
    plugin.render(441);
    namePrograms(plugin.object(), in);

    // A program the automation never reached starts from a reset engine: no
    // value sent before may sound on in it.
    VstInt32 fresh = 0;
    while (fresh < 256 && (touched[static_cast<std::size_t>(fresh)] || !fuzz::startsClean(fresh))) ++fresh;
    if (fresh < 256) {
        plugin.dispatch(effSetProgram, 0, fresh);
        for (int block = 0; block < 6; ++block) {
            if (block == 3) plugin.sendEvents(list);
            plugin.render(441);
            check(plugin.lastBlockFinite(), "earlier parameter values sound on in another program");
        }
    }
    plugin.readTexts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::runInput([&] { runOne(data, size); });
}
