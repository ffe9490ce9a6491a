// A SoundFont 2 file as the importer's reader takes it: any bytes. Whatever it
// accepts must give regions whose points lie inside the sample data.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "library/import/sf2_reader.h"

using namespace veltrane::import;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    SoundFont font;
    std::string error;
    if (!readSoundFont(bytes, font, error)) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal without one line of reason");
        return 0;
    }
    // Two units of smpl make one 16-bit point, and the division rounds down: a size of 101 gives
    // 50 points.
    const int64_t points = static_cast<int64_t>(font.smpl.size() / 2);
    // At most 64 presets are tried, which bounds the time one input can take. A preset that is
    // refused is skipped and the next one still gets its turn.
    for (std::size_t p = 0; p < font.presets.size() && p < 64; ++p) {
        std::vector<SourceRegion> regions;
        SkipReport skipped;
        if (!presetRegions(font, p, regions, skipped, error)) continue;
        for (const SourceRegion& r : regions) {
            check(r.start >= 0 && r.start < r.end && r.end <= points, "region points outside the sample data");
            check(r.sample >= 0 && static_cast<std::size_t>(r.sample) < font.samples.size(), "sample out of range");
            check(r.lowKey <= r.highKey && r.highKey <= 127 && r.lowVelocity <= r.highVelocity, "bad ranges");
            // Loop points have to make sense only for a region that loops; with LoopMode::none
            // they are not looked at.
            if (r.loopMode != LoopMode::none)
                check(r.loopStart >= r.start && r.loopEnd <= r.end && r.loopStart < r.loopEnd, "loop outside");
            // Reading at most 64 frames keeps long regions cheap. A region from 10 to 30 must give
            // 20 frames, one from 0 to 1000 must give 64.
            check(soundFontFrames(font, r.start, std::min(r.end, r.start + 64)).size() ==
                      static_cast<std::size_t>(std::min<int64_t>(r.end - r.start, 64)),
                  "frames not read");
        }
    }
    return 0;
}
