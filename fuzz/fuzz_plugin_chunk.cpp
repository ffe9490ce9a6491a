// setChunk of either kind through the dispatcher, as a host restores a song or
// a preset: any bytes, any length (or a short input repeated to a whole image),
// then notes played on what was loaded, program changes, getChunk and the
// texts a host shows.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/plugin_harness.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installLibrary();
    fuzz::HostedPlugin::shared();
    return 0;
}

namespace {

void runOne(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool isPreset = in.ConsumeBool();
    const uint8_t shape = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    const VstInt32 program = in.ConsumeIntegralInRange<VstInt32>(0, kProgramCount - 1);
    const VstInt32 later = in.ConsumeIntegralInRange<VstInt32>(-1, kProgramCount);
    const std::vector<unsigned char> bytes = in.ConsumeRemainingBytes<unsigned char>();
    const std::size_t image = isPreset ? kPatchImageBytes : kBankImageBytes;
    // The host's copy of the chunk, exactly as long as it says.
    std::vector<unsigned char> chunk =
        shape == 0 ? bytes : fuzz::tiled(bytes.data(), bytes.size(), shape == 1 ? image : image + 1);

    fuzz::HostedPlugin& plugin = fuzz::HostedPlugin::shared();
    plugin.startInput(44100.0f, 512);
    plugin.dispatch(effSetProgram, 0, program);
    const VstIntPtr taken = plugin.dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(chunk.size()),
                                            chunk.empty() ? nullptr : chunk.data());
    check(taken >= 0 && static_cast<std::size_t>(taken) <= std::min(chunk.size(), image), "took more than was given");
    check(plugin.dispatch(effGetProgram) == program, "setChunk moved the current program");

    // Play the loaded program: the hand-over blocks, then a chord held and released.
    std::vector<VstMidiEvent> notes = {fuzz::midiEvent(0x90, 48, 127, 0), fuzz::midiEvent(0x90, 60, 90, 10),
                                       fuzz::midiEvent(0x90, 67, 40, 100)};
    std::vector<VstEvent*> list;
    for (VstMidiEvent& e : notes) list.push_back(reinterpret_cast<VstEvent*>(&e));
    // Values taken unchanged may be anything; what they render is not checked.
    for (int block = 0; block < 12; ++block) {
        if (block == 3) plugin.sendEvents(list);
        plugin.render(512);
    }

    void* out = nullptr;
    const VstIntPtr given = plugin.dispatch(effGetChunk, isPreset ? 1 : 0, 0, &out);
    if (given > 0) {
        check(out != nullptr, "a chunk size without its bytes");
        // The host copies the bytes: all of them must be readable.
        std::vector<unsigned char> copy(static_cast<std::size_t>(given));
        std::memcpy(copy.data(), out, copy.size());
        if (taken > 0 && static_cast<std::size_t>(given) >= static_cast<std::size_t>(taken))
            check(std::memcmp(copy.data(), chunk.data(), static_cast<std::size_t>(taken)) == 0,
                  "getChunk does not give back what setChunk took");
    }

    plugin.dispatch(effSetProgram, 0, later);
    for (int block = 0; block < 4; ++block) plugin.render(512);

    // A preset chunk changes one program: selecting another one resets the
    // engine, and nothing the chunk's values left behind may sound on in it.
    if (isPreset) {
        VstInt32 clean = 0;
        while (clean == program || !fuzz::startsClean(clean)) ++clean;
        plugin.dispatch(effSetProgram, 0, clean);
        for (int block = 0; block < 6; ++block) {
            if (block == 3) plugin.sendEvents(list);
            plugin.render(512);
            check(plugin.lastBlockFinite(), "the chunk's values sound on in another program");
        }
    }
    plugin.readTexts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::runInput([&] { runOne(data, size); });
}
