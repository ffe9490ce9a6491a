// A bank file chosen in the open-bank dialog. The first byte picks the shape:
// the bytes as they are (the size test), or the rest repeated to a whole bank
// or a whole soundpack, so that short inputs reach the records themselves.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "fuzz/store_checks.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t shape = data[0] % 3;
    // One file per shape, so that each keeps its buffer from input to input.
    static std::vector<unsigned char>& bank = fuzz::keptBuffer(kBankImageBytes);
    static std::vector<unsigned char>& pack = fuzz::keptBuffer(kSoundpackImageBytes);
    std::vector<unsigned char> asGiven;
    if (shape == 0)
        asGiven.assign(data + 1, data + size);
    else
        fuzz::tileInto(shape == 1 ? bank : pack, data + 1, size - 1);
    const std::vector<unsigned char>& file = shape == 0 ? asGiven : shape == 1 ? bank : pack;
    const std::string path = shape == 0 ? "/fuzz/chosen.bnk" : shape == 1 ? "/fuzz/whole.bnk" : "/fuzz/pack.bnk";
    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    host.memory.put(path, file);
    std::memset(host.bytes(), 0, sizeof host.store);
    host.current = 7;
    host.dialogAnswer = path;
    const bool opened = openBank(host);
    check(opened == (file.size() == kBankImageBytes || file.size() == kSoundpackImageBytes),
          "bank accepted or refused by the wrong size");
    if (opened) check(std::memcmp(host.bytes(), file.data(), file.size()) == 0, "bank not copied whole");
    check(host.depth == 0, "suspend and resume out of step");
    fuzz::checkSaveRoundTrip(host);
    return 0;
}
