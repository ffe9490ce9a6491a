// The four soundpack banks of the installation folder, each present or not, of
// any length (or a whole soundpack made by repeating a short input), read at
// construction; then one more soundpack read at any first program.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "fuzz/store_checks.h"
#include "library/program_files.h"
#include "library/soundpacks.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    const std::string folder = "/fuzz/install";

    bool present[kSoundpackCount] = {};
    std::vector<unsigned char> pack[kSoundpackCount];
    for (int n = 0; n < kSoundpackCount; ++n) {
        const uint8_t shape = in.ConsumeIntegral<uint8_t>();
        present[n] = shape & 1;
        const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 2 * kPatchImageBytes);
        const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(length);
        // A file longer than a soundpack is read only as far as one reaches.
        const std::size_t whole = kSoundpackImageBytes + ((shape & 4) ? kPatchImageBytes + 1 : 0);
        pack[n] = (shape & 2) ? fuzz::tiled(bytes.data(), bytes.size(), whole) : bytes;
        if (present[n])
            host.memory.put(soundpackPath(folder, n), pack[n]);
        else
            host.memory.remove(soundpackPath(folder, n));
    }

    std::memset(host.bytes(), 0xEE, sizeof host.store);
    host.current = 0;
    host.folder = folder;

    // Soundpack 0 into quarter 0, then each present one into the next quarter;
    // nothing at all without soundpack 0.
    static std::vector<unsigned char>& expected = fuzz::keptBuffer(sizeof host.store);
    std::memcpy(expected.data(), host.bytes(), expected.size());
    if (present[0]) {
        std::size_t at = 0;
        for (int n = 0; n < kSoundpackCount; ++n) {
            if (!present[n]) continue;
            if (!pack[n].empty())
                std::memcpy(expected.data() + at, pack[n].data(), std::min(pack[n].size(), kSoundpackImageBytes));
            at += kSoundpackImageBytes;
        }
    }
    check(loadSoundpacks(host) == present[0], "soundpack 0 missing, yet loaded, or the reverse");
    check(std::memcmp(expected.data(), host.bytes(), expected.size()) == 0, "soundpacks not placed by quarter");
    check(host.depth == 0, "suspend and resume out of step");

    const int n = in.ConsumeIntegralInRange<int>(-1, kSoundpackCount);
    const int first = in.ConsumeIntegral<int>();
    loadSoundpack(host, n, first);
    check(host.depth == 0, "suspend and resume out of step");
    fuzz::checkSaveRoundTrip(host);
    return 0;
}
