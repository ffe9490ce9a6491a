#pragma once

// What every program-file target does once bytes from outside stand in the
// store: the file operations that follow a load must keep working on them.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "library/program_files.h"
#include "library/program_names.h"

namespace veltrane::fuzz {

// Saving the bank and the patch and opening them again gives the same store:
// the formats are the store's own bytes, whatever those bytes are.
inline void checkSaveRoundTrip(FuzzProgramHost& host) {
    const std::string bankPath = "/fuzz/round.bnk";
    // Kept from input to input: a buffer this large is mapped afresh each time
    // under AddressSanitizer.
    static std::vector<unsigned char>& before = *new std::vector<unsigned char>;
    before.assign(host.bytes(), host.bytes() + sizeof host.store);
    const int current = host.current;

    host.dialogAnswer = bankPath;
    check(saveBank(host), "bank not saved");
    std::memset(host.bytes(), 0xA5, sizeof host.store);
    check(openBank(host, bankPath), "saved bank not opened");
    check(std::memcmp(before.data(), host.bytes(), before.size()) == 0, "bank changed on its round trip");

    host.current = current;
    host.dialogAnswer = "/fuzz/round.fxp";
    check(savePatch(host), "patch not saved");
    std::memset(&host.store[current], 0x5A, sizeof(ProgramRecord));
    check(openPatch(host), "saved patch not opened");
    check(std::memcmp(before.data(), host.bytes(), before.size()) == 0, "patch changed on its round trip");
    check(host.depth == 0, "suspend and resume out of step");

    // The names a host asks for come from these records, terminated or not.
    for (const ProgramRecord& r : host.store) (void)programName(r).size();
}

}  // namespace veltrane::fuzz
