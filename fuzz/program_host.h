#pragma once

// The plug-in behind ProgramStoreHost, reduced to its store: what the program
// file, soundpack, maintenance and naming code can reach, with every selection
// checked against the store's bounds. Its files are held in memory.

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/library_files.h"
#include "library/program_store_host.h"

namespace veltrane::fuzz {

// Make it with `new`: AddressSanitizer guards the end of a heap block.
class FuzzProgramHost : public ProgramStoreHost {
public:
    int current = 0;
    std::string folder;  // the installation folder
    std::optional<std::string> dialogAnswer;
    std::array<std::string, 121> displayNames;  // by set; the catalogue's names are outside input too
    int depth = 0;                              // suspend minus resume
    MemoryFiles memory;                         // every file the store reads or saves
    // Last, and the host on the heap, so a write past the store meets a redzone.
    std::array<ProgramRecord, kProgramCount> store{};

    std::span<ProgramRecord, kProgramCount> programs() override { return store; }
    int currentProgram() const override { return current; }
    void setProgram(int program) override {
        check(program >= 0 && program < kProgramCount, "setProgram outside the store");
        current = program;
    }
    void suspend() override { ++depth; }
    void resume() override {
        --depth;
        check(depth >= 0, "resume without suspend");
    }
    std::string installFolder() override { return folder; }
    LibraryFiles& files() override { return memory; }
    std::optional<std::string> runFileSelector(FileAction) override { return dialogAnswer; }
    std::string setDisplayName(int set) override {
        if (set < 0 || set >= static_cast<int>(displayNames.size())) return {};
        return displayNames[static_cast<std::size_t>(set)];
    }

    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(store.data()); }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(store.data()); }
};

}  // namespace veltrane::fuzz
