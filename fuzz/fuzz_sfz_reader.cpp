// SFZ text as the importer's reader takes it: the bytes are the main file and
// every #include finds the same text, so include chains and cycles are fuzzed too.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/import/sfz_reader.h"

using namespace veltrane::import;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SfzFileLoader load = [&text](const std::string& path, std::string& out) {
        if (path.find("missing") != std::string::npos) return false;
        out = text;
        return true;
    };
    SfzInstrument sfz;
    SkipReport skipped;
    std::string error;
    if (!readSfz("fuzz/main.sfz", text, load, sfz, skipped, error)) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal without one line of reason");
        return 0;
    }
    check(sfz.regions.size() <= kMaxSfzRegions, "more regions than the limit");
    check(sfz.regionGroup.size() == sfz.regions.size(), "a region without its group");
    for (const SourceRegion& r : sfz.regions) {
        check(r.sample >= 0 && static_cast<std::size_t>(r.sample) < sfz.samplePaths.size(), "sample out of range");
        check(0 <= r.lowKey && r.lowKey <= r.highKey && r.highKey <= 127, "bad key range");
        check(0 <= r.lowVelocity && r.lowVelocity <= r.highVelocity && r.highVelocity <= 127, "bad velocity range");
        check(r.start >= 0, "negative offset");
    }
    return 0;
}
