// A whole multisample set as the loader meets it in the installation folder:
// a catalogue entry, the set's definition file and up to four sample files,
// all from the input, held in memory. Then the zone table the voices would read.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "library/catalogue.h"
#include "library/library_files.h"
#include "library/sample_file.h"
#include "library/sample_set_loader.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static MemoryFiles& files = *new MemoryFiles;
    files.clear();
    const std::string folder = "/fuzz/install";

    // Samples s0.raw .. s3.raw beside the definition; a short pattern repeated
    // stands for a long recording.
    const int samples = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < samples; ++i) {
        const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 2 * 2 * kFadeOutFrames + 1);
        const std::vector<unsigned char> pattern =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<int>(0, 64));
        const std::vector<unsigned char> bytes = fuzz::tiled(pattern.data(), pattern.size(), length);
        files.put(folder + "/Sets/s" + std::to_string(i) + ".raw", bytes);
    }
    // Soundpack sets load only when their soundpack is installed.
    const int set = in.ConsumeIntegralInRange<int>(-1, kSampleSetCount);
    if (in.ConsumeBool()) files.put(folder + "/VeltraneSoundpack1.bnk", {});

    const std::string catalogue = in.ConsumeRandomLengthString(600);
    files.put(folder + "/sf.txt", catalogue.data(), catalogue.size());
    const std::vector<unsigned char> definition = in.ConsumeRemainingBytes<unsigned char>();
    // Every entry of the catalogue that names "Sets/Piano" finds this definition.
    files.put(folder + "/Sets/Piano.SF.txt", definition);

    static SampleLibrary& library = *new SampleLibrary(files);
    library.releaseZones();
    library.readCatalogue(folder);
    // The library outlives the input: hold no set first, so this load happens.
    library.loadSampleSet(folder, -7);
    library.loadSampleSet(folder, set);
    check(library.heldSampleSet() == set, "held set is not the one asked for");

    const ZoneTable& table = library.zoneTable();
    check(table.count <= static_cast<uint32_t>(kMaxZones), "more zones than the table holds");
    int64_t sum = 0;
    for (uint32_t k = 0; k < table.count; ++k) {
        const SampleZone& z = table.zones[k];
        check(z.name[sizeof z.name - 1] == '\0', "zone name not terminated");
        if (z.data == nullptr) {
            check(z.playLength == 0, "play length without data");
            continue;
        }
        check(z.playLength == 0 || z.playLength + kReadAheadFrames <= z.frameCount,
              "play length leaves no frames to interpolate");
        // The voices read this far: it must all be there.
        for (uint32_t i = 0; i < z.frameCount; ++i) sum += z.data[i];
    }
    fuzz::readSink = sum;
    for (int s = -1; s <= kSampleSetCount; ++s) (void)library.setDisplayName(s);
    library.releaseZones();
    check(table.count == 0, "zones left after release");
    return 0;
}
