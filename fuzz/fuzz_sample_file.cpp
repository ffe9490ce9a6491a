// A sample file (headerless 16-bit little-endian mono) read from memory into a
// block of any capacity, looped or not: conditioning and the loop cross-fade
// on whatever the bytes are.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "library/sample_file.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool looped = in.ConsumeBool();
    // The file's own length, or a block larger or smaller than it (a file that
    // grew or shrank since its size was taken).
    const uint8_t capacityKind = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    const uint32_t pick = in.ConsumeIntegralInRange<uint32_t>(0, 3 * kFadeOutFrames);
    // Short inputs repeated to lengths that reach the 4410-frame fade.
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 4 * kFadeOutFrames + 3);
    const std::vector<unsigned char> pattern = in.ConsumeRemainingBytes<unsigned char>();
    const std::vector<unsigned char> file =
        pattern.size() >= length ? pattern : fuzz::tiled(pattern.data(), pattern.size(), length);

    const uint32_t fileFrames = static_cast<uint32_t>(file.size() / 2);
    const uint32_t capacity = capacityKind == 0 ? fileFrames : pick;
    std::unique_ptr<int16_t[]> block(new int16_t[capacity == 0 ? 1 : capacity]);
    SampleZone zone;
    zone.looped = looped;
    MemorySource source(file);
    float guard = 1e-20f;
    readSampleFile(zone, block.get(), capacity, source, guard);

    check(zone.frameCount == std::min(capacity, fileFrames), "frames read differ from what fits");
    check(zone.data == block.get(), "zone not pointed at its block");
    check(zone.playLength == 0 || zone.playLength + kReadAheadFrames <= zone.frameCount,
          "play length leaves no frames to interpolate");
    check(guard == 1e-20f || guard == -1e-20f, "denormal guard changed size");
    // Normalising and fading scale by factors of 0 to 1 and more: no frame of a
    // one-shot sample changes sign (the loop cross-fade mixes, so it may).
    if (!looped) {
        for (uint32_t i = 0; i < zone.frameCount; ++i) {
            const int16_t was = static_cast<int16_t>(file[2 * i] | file[2 * i + 1] << 8);
            check(static_cast<int>(was) * block[i] >= 0, "a frame changed sign");
        }
    }
    return 0;
}
