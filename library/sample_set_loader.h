#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/numeric.h"
#include "engine/sample_zone.h"
#include "library/catalogue.h"
#include "library/library_files.h"

namespace veltrane {

inline constexpr std::size_t kDefinitionMaxBytes = 128000;

// One entry of a set definition file, with the set's tune already added to
// tuneOffset. File names are views into the definition text.
struct ZoneEntry {
    int fileCount = 0;  // 1: file 1 only; 2 or more: file 1 and file 2; 0 or less: no zone
    std::string_view file[2];
    int looped[2] = {0, 0};
    // From the spare tokens after the files: per file, the loop's start, its
    // end (the first frame after it) and the sustain flag. Every stored file
    // has them as 0, which loops a looped zone's whole sample.
    uint32_t loopStart[2] = {0, 0}, loopEnd[2] = {0, 0};
    int loopSustain[2] = {0, 0};
    int lowKey = 0, highKey = 0;  // key = MIDI note + 12
    int lowVelocity = 0, highVelocity = 0;
    float gainLeft = 0.0f, gainRight = 0.0f;
    float keyOffset = 0.0f, tuneOffset = 0.0f;  // semitones
};

// Reads the token sequence of a set definition: two header tokens, then entries
// of 28 tokens (32 with two files) until an entry's first token carries the end
// mark or no token is left. Missing tokens inside an entry read as empty text
// and 0. Works on any bytes: nothing is trusted.
class SampleSetReader {
public:
    explicit SampleSetReader(std::string_view text);

    double setTune() const { return setTune_; }
    bool next(ZoneEntry& entry);

private:
    std::string_view token();
    int integerToken();
    double realToken();

    std::string_view text_;
    std::size_t position_ = 0;
    double setTune_ = 0.0;
};

// The soundpack (1..3) that brings a set; 0 for the base sets 0..56, -1 for a
// number outside 0..120.
int soundpackOfSet(int set);

// trunc(value + 0.1) of a stored Multisample value, the number every load is
// asked for. A value whose truncation is not 0..120 (NaN and infinities
// included) gives 121, which names no set and is neither of the block driver's
// markers -1 and -2.
int sampleSetIndex(float multisample);

// The multisample library: the catalogue's definition paths and the zones of the
// one held set. Every operation that touches files takes the installation folder
// and reads through the LibraryFiles given at construction.
//
// Threads: loadSampleSet and releaseZones run either on the audio thread inside a
// block (the block driver's reload) or on the editor's thread while the driver
// keeps its output silent and reads no zone; never on both at once. The voices
// read zoneTable() only on the audio thread.
class SampleLibrary {
public:
    // Allocates the 121 path blocks; no set held, no zones.
    explicit SampleLibrary(LibraryFiles& files = diskFiles());
    ~SampleLibrary();
    SampleLibrary(const SampleLibrary&) = delete;
    SampleLibrary& operator=(const SampleLibrary&) = delete;

    // Construction only.
    void readCatalogue(const std::string& installFolder);
    // Construction only: takes the set paths `other` read from the catalogue
    // instead of reading it again. Neither library changes them afterwards, so
    // the two may load on different threads.
    void shareCatalogue(const SampleLibrary& other);

    // Makes `set` the held set: nothing when it is held already; otherwise the
    // zones are released and the set's zones loaded, if it is available and its
    // files can be read. heldSampleSet() is `set` afterwards whatever the outcome.
    void loadSampleSet(const std::string& installFolder, int set);
    void releaseZones();

    // Sets 0..56 always; the others when their soundpack's bank file can be opened.
    static bool sampleSetAvailable(const std::string& installFolder, int set, LibraryFiles& files = diskFiles());
    // "In Soundpack N" for the sets of soundpack N; empty text for every other set.
    static std::string soundpackLabel(int set);
    // The last component of the set's path without ".SF.txt"; empty outside 0..120.
    std::string setDisplayName(int set) const;

    int heldSampleSet() const { return heldSampleSet_; }
    const ZoneTable& zoneTable() const { return *zones_; }
    const SetPaths& setPaths() const { return *setPaths_; }

    // Internal steps, public for tests.
    void loadZoneFiles(int set, const ZoneEntry& entry);
    int findZoneByName(std::string_view name) const;  // lowest matching zone, or -1

private:
    LibraryFiles& files_;
    std::shared_ptr<SetPaths> setPaths_;
    int heldSampleSet_ = -1;
    std::unique_ptr<ZoneTable> zones_;
    // owners_[k] holds the block zone k read; zones that share it by name hold none.
    std::unique_ptr<int16_t[]> owners_[kMaxZones];
    // The loader's own denormal guard: a load on the editor's thread must not
    // write the one the audio thread flips.
    float guard_ = kDenormalGuardStart;
};

}  // namespace veltrane
