// A stream of VST events through processEvents, block after block, each block
// rendered: any MIDI bytes, any deltaFrames (negative, beyond the block), other
// event kinds among them, at one of several sample rates and block sizes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/plugin_harness.h"

using namespace veltrane;
using veltrane::fuzz::check;

namespace {

// Turns the input into a series of blocks, each a list of VST events sent to the shared plug-in
// and then rendered, and checks that the output stays finite. The first bytes pick the sample rate
// and block size; after that, each event starts with a kind byte whose bits choose its shape. The
// event structures live in vectors local to the block, and the list passed on only points into
// them, so they must stay in place until the block is rendered.
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 8000.0f, 22050.0f, 1.0f};
constexpr uint32_t kFramesPerInput = 1 << 16;  // keeps each input short

}  // namespace

// libFuzzer calls this once before the first input, so the inputs share one library and one
// plug-in.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installLibrary();
    fuzz::HostedPlugin::shared();
    return 0;
}

namespace {

void runOne(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const float rate = kRates[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)];
    const VstInt32 blockSize = in.ConsumeIntegralInRange<VstInt32>(0, 4096);
    fuzz::HostedPlugin& plugin = fuzz::HostedPlugin::shared();
    plugin.startInput(rate, blockSize);

    uint32_t rendered = 0;
    // Ends even if blocks of 0 frames keep coming, since each pass uses up input. The last block
    // may carry the total past the limit.
    while (in.remaining_bytes() > 0 && rendered < kFramesPerInput) {
        // The second choice ignores the announced block size: 2048 frames may follow an announced
        // 64.
        const uint32_t frames =
            in.ConsumeBool() ? static_cast<uint32_t>(blockSize) : in.ConsumeIntegralInRange<uint32_t>(0, 2048);
        const int count = in.ConsumeIntegralInRange<int>(0, 12);
        std::vector<VstMidiEvent> midi;
        std::vector<VstMidiSysexEvent> sysex;
        // list keeps addresses of elements in midi and sysex, so neither may reallocate while it
        // is filled. At most count events go into each.
        midi.reserve(static_cast<std::size_t>(count));
        sysex.reserve(static_cast<std::size_t>(count));
        // This one may grow: moving the inner vectors keeps their buffers, so the sysexDump
        // pointers stay valid.
        std::vector<std::vector<char>> dumps;
        std::vector<VstEvent*> list;
        for (int i = 0; i < count; ++i) {
            const uint8_t kind = in.ConsumeIntegral<uint8_t>();
            // Mostly inside the block, sometimes anywhere at all.
            const VstInt32 delta = (kind & 0x40)
                                       ? in.ConsumeIntegral<VstInt32>()
                                       : in.ConsumeIntegralInRange<VstInt32>(0, static_cast<VstInt32>(frames));
            // A low half of 15 makes a sysex event and 14 a MIDI structure under another type.
            // Kind 0x4F is thus a sysex event with an unrestricted delta.
            if ((kind & 0x0F) == 0x0F) {
                VstMidiSysexEvent e;
                std::memset(&e, 0, sizeof e);
                e.type = kVstSysExType;
                e.byteSize = sizeof e;
                e.deltaFrames = delta;
                dumps.push_back(in.ConsumeBytes<char>(in.ConsumeIntegralInRange<int>(0, 16)));
                e.dumpBytes = static_cast<VstInt32>(dumps.back().size());
                e.sysexDump = dumps.back().data();
                sysex.push_back(e);
                list.push_back(reinterpret_cast<VstEvent*>(&sysex.back()));
                continue;
            }
            // Normally the top bit is forced, so 0x13 becomes the note-on status 0x93; with bit
            // 0x20 set it stays 0x13, a data byte where a status belongs.
            const uint8_t status = in.ConsumeIntegral<uint8_t>() | ((kind & 0x20) ? 0x00 : 0x80);
            VstMidiEvent e =
                fuzz::midiEvent(status, in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(), delta);
            if ((kind & 0x0F) == 0x0E) e.type = static_cast<VstInt32>(in.ConsumeIntegralInRange<int>(2, 7));
            // Detune stays 0 unless bit 0x10 is set.
            e.detune = static_cast<char>(in.ConsumeIntegral<uint8_t>() & (kind & 0x10 ? 0xFF : 0));
            midi.push_back(e);
            list.push_back(reinterpret_cast<VstEvent*>(&midi.back()));
        }
        plugin.sendEvents(list);
        // Now and then the accumulating process, which some hosts still call.
        plugin.render(frames, in.ConsumeIntegralInRange<int>(0, 7) != 0);
        check(plugin.lastBlockFinite(), "a block that is not finite");
        rendered += frames;
    }
    plugin.readTexts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::runInput([&] { runOne(data, size); });
}
