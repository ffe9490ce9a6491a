// The program-name generator on records from outside (any Multisample and
// EffType value, any name bytes) and display names from a catalogue.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "library/program_names.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    for (std::string& name : host.displayNames) name.clear();
    const int named = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < named; ++i) {
        const int set = in.ConsumeIntegralInRange<int>(0, static_cast<int>(host.displayNames.size()) - 1);
        host.displayNames[static_cast<std::size_t>(set)] = in.ConsumeRandomLengthString(40);
    }
    // Names the programs up to this one. Naming all of them takes the numbering
    // past 999 alike, but costs 64 times a short run (each name is compared with
    // every one before it): few inputs name them all.
    const bool all = in.ConsumeIntegralInRange<int>(0, 63) == 0;
    const int last = in.ConsumeIntegralInRange<int>(0, all ? kProgramCount - 1 : 127);
    const std::vector<unsigned char> records = in.ConsumeRemainingBytes<unsigned char>();
    static std::vector<unsigned char>& image = fuzz::keptBuffer(sizeof host.store);
    fuzz::tileInto(image, records.data(), records.size());
    std::memcpy(host.bytes(), image.data(), image.size());

    for (int p = 0; p <= last; ++p) makeProgramName(host, p);
    for (int p = 0; p < kProgramCount; ++p) {
        const ProgramRecord& r = host.store[static_cast<std::size_t>(p)];
        if (p > last) {
            check(std::memcmp(&r, image.data() + p * sizeof r, sizeof r) == 0, "an unnamed program changed");
            continue;
        }
        check(r.name[kProgramNameMax] == '\0', "name fills its field");
        const std::string_view name = programName(r);
        const std::string_view word = effectWord(r.params[kEffType]);
        check(name.size() > word.size() && name.substr(0, word.size()) == word && name[word.size()] == ' ',
              "name does not start with its effect word");
        check(std::memcmp(r.params, image.data() + p * sizeof r + sizeof r.name, sizeof r.params) == 0,
              "naming changed a parameter");
    }
    return 0;
}
