// A patch file chosen in the open-patch dialog: any length, any bytes.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "fuzz/store_checks.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

// Offers the input as the file chosen in the dialog and checks that openPatch accepts it at
// exactly kPatchImageBytes bytes and no other length, copying it whole into the current program.
// The save round trip runs after a refusal too, on the zeroed store.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = "/fuzz/chosen.fxp";
    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    host.memory.put(path, data, size);
    std::memset(host.bytes(), 0, sizeof host.store);
    // The length picks the program, so accepted patches share one slot.
    host.current = size % kProgramCount;
    host.dialogAnswer = path;
    const bool opened = openPatch(host);
    check(opened == (size == kPatchImageBytes), "patch accepted or refused by the wrong size");
    if (opened) check(std::memcmp(&host.store[host.current], data, size) == 0, "patch not copied whole");
    check(host.depth == 0, "suspend and resume out of step");
    fuzz::checkSaveRoundTrip(host);
    return 0;
}
