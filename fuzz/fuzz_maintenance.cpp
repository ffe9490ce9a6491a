// A file name typed into the open-bank dialog, which may hold a maintenance
// command, run on a store of records from outside.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "library/maintenance.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

namespace {

// Runs openBank on a store tiled from the input, under a file name that also comes from the input,
// and compares the store before and after. A path without a command word must be refused with
// every byte of the store unchanged. For checkwaveforms the records may change places but not
// content, which is why they are copied here as raw bytes and sorted: equal lists mean the same
// records in some order. For countwaveforms the written file is held against a count made directly
// from the store.
std::vector<std::vector<unsigned char>> sortedRecords(const fuzz::FuzzProgramHost& host) {
    std::vector<std::vector<unsigned char>> out;
    for (const ProgramRecord& r : host.store) {
        const auto* b = reinterpret_cast<const unsigned char*>(&r);
        out.emplace_back(b, b + sizeof r);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // countwaveforms writes into the home folder.
    setenv("HOME", fuzz::ScratchFolder::instance().path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    auto& scratch = fuzz::ScratchFolder::instance();
    scratch.clear();
    // Only a file name: a path from the input must not reach outside the scratch folder.
    std::string name = in.ConsumeRandomLengthString(120);
    // Each slash becomes an underscore, so "../x" turns into the plain name ".._x".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = scratch.path() + "/" + name;
    const std::vector<unsigned char> records = in.ConsumeRemainingBytes<unsigned char>();

    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    static std::vector<unsigned char>& image = fuzz::keptBuffer(sizeof host.store);
    fuzz::tileInto(image, records.data(), records.size());
    // The host is kept between inputs, so its whole store is overwritten here; image stays
    // untouched as the reference for a failed open.
    std::memcpy(host.bytes(), image.data(), image.size());
    host.current = 0;
    const auto before = sortedRecords(host);

    // Restarts the rand sequence at the same point for each input, so that a result drawing on it
    // can be repeated.
    std::srand(1);
    const bool command = path.find("changepatchnames") != std::string::npos ||
                         path.find("checkwaveforms") != std::string::npos ||
                         path.find("countwaveforms") != std::string::npos;
    const bool opened = openBank(host, path);
    check(host.depth == 0, "suspend and resume out of step");
    if (!command) {
        check(!opened, "opened a file that is not there");
        check(std::memcmp(host.bytes(), image.data(), image.size()) == 0, "a failed open changed the store");
        return 0;
    }
    check(!opened, "a command loaded a bank");
    // A name can hold several command words. These tests rank changepatchnames first, then
    // checkwaveforms, then countwaveforms: a name with the last two is held to the checkwaveforms
    // rule, and one with changepatchnames gets neither of the checks below.
    if (path.find("changepatchnames") == std::string::npos && path.find("checkwaveforms") != std::string::npos)
        check(sortedRecords(host) == before, "placement lost or made a program");

    if (path.find("changepatchnames") == std::string::npos && path.find("checkwaveforms") == std::string::npos) {
        // One "G: g\nP: s\n\n" per program of the counted set.
        const float wanted = static_cast<float>(countedSetOfPath(path));
        int uses = 0;
        // The comparison is exact: a record whose value is 12.5 does not count for set 12.
        for (const ProgramRecord& r : host.store) uses += r.params[kMultisample] == wanted;
        std::ifstream counted(scratch.file("vtOccurences.txt"), std::ios::binary);
        // The file must exist even when no program uses the set; it then holds no G.
        check(counted.good(), "no set count written");
        const std::string text(std::istreambuf_iterator<char>(counted), {});
        check(static_cast<int>(std::count(text.begin(), text.end(), 'G')) == uses, "set count wrong");
    }
    return 0;
}
