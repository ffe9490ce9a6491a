#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::make_library {

struct WriteOptions {
    std::string folder;       // the installation folder to write; created when missing
    std::vector<int> sets;    // definitions and samples of these sets only; empty: all 121
    int maxVoices = 32;       // written to MaxVoices.txt
    unsigned threads = 0;     // 0: one per processor
};

struct WriteReport {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

// Writes "sf.txt" naming all 121 sets, the chosen sets' definition files and
// ".raw" samples (soundpack sets in the sub-folder of their soundpack) and
// "MaxVoices.txt". The same options always give the same bytes. False with a
// message when a set number is out of range or a file cannot be written.
bool writeLibrary(const WriteOptions& options, WriteReport& report, std::string& error);

// Set numbers from text such as "0,5,57-60".
bool parseSetList(const std::string& text, std::vector<int>& sets, std::string& error);

}  // namespace veltrane::make_library
