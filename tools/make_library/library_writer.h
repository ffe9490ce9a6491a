#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::make_library {

struct WriteOptions {
    std::string folder;     // the installation folder to write; created when missing
    std::vector<int> sets;  // definitions and samples of these sets only; empty: all 121
    int maxVoices = 256;    // written to MaxVoices.txt
    unsigned threads = 0;   // 0: one per processor
    // The General MIDI SoundFont the recorded sets come from, and its licence
    // text, copied beside them. Empty or unreadable: every set is synthesised.
    std::string soundFont;
    std::string licence;
};

struct WriteReport {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    std::size_t recorded = 0;  // sets imported from the SoundFont
    std::string notice;        // one line when the recorded sets fell back to synthesis
};

// Files beside the sets when some come from the SoundFont: its licence, and
// which preset each set's main instrument is ("SET = BANK:PROGRAM" lines).
inline constexpr const char* kSoundFontLicenceFile = "FluidR3_GM-licence.txt";
inline constexpr const char* kSoundFontSourcesFile = "SoundFontSources.txt";

// Writes "sf.txt" naming all 121 sets, the chosen sets' definition files and
// ".raw" samples (soundpack sets in the sub-folder of their soundpack) and
// "MaxVoices.txt". Sets that are recorded instruments come from the SoundFont
// when it can be read (their samples named by their contents, so sets in a
// folder share them). The same options always give the same bytes. False with a
// message when a set number is out of range or a file cannot be written.
bool writeLibrary(const WriteOptions& options, WriteReport& report, std::string& error);

// Set numbers from text such as "0,5,57-60".
bool parseSetList(const std::string& text, std::vector<int>& sets, std::string& error);

}  // namespace veltrane::make_library
