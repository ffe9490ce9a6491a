#include "library/sample_set_loader.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "library/path_utils.h"
#include "library/sample_file.h"
#include "library/soundpacks.h"

namespace veltrane {

namespace {

constexpr std::string_view kDefinitionEnding = ".SF.txt";
constexpr int kSkippedAfterFiles = 12;  // spare tokens, the first six of which carry loops
constexpr int kLoopTokensPerFile = 3;
constexpr int kSkippedAtEnd = 3;

// Leading blanks as atoi and atof skip them, and an optional plus sign.
std::string_view numberStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0') ++i;
    text.remove_prefix(i);
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') return {};  // "+-" is no number
    }
    return text;
}

// As atoi reads it, independent of the host's locale; beyond the int range the
// value stops at the nearest end instead of being undefined.
int readInteger(std::string_view text) {
    text = numberStart(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return !text.empty() && text[0] == '-' ? INT_MIN : INT_MAX;
    if (error != std::errc()) return 0;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// As atof reads it in the C locale. Infinities and NaNs read as 0: a gain or an
// offset that is not finite would poison every later stage of the engine.
double readReal(std::string_view text) {
    text = numberStart(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

float toFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f;
}

// A sample name is text: a zero byte inside a token ends it.
std::string_view sampleName(std::string_view token) { return token.substr(0, token.find('\0')); }

}  // namespace

SampleSetReader::SampleSetReader(std::string_view text) : text_(text) {
    token();  // header 1: a title, never used
    setTune_ = realToken();
}

std::string_view SampleSetReader::token() {
    const Token t = nextToken(text_, position_);
    return t.found ? t.text : std::string_view();
}

int SampleSetReader::integerToken() { return readInteger(token()); }

double SampleSetReader::realToken() { return readReal(token()); }

bool SampleSetReader::next(ZoneEntry& entry) {
    const Token first = nextToken(text_, position_);
    if (!first.found || first.endMark) return false;

    entry = ZoneEntry{};
    entry.fileCount = readInteger(first.text);
    const int files = entry.fileCount > 1 ? 2 : 1;
    for (int f = 0; f < files; ++f) {
        entry.file[f] = token();
        entry.looped[f] = integerToken();
        token();  // unused
        token();  // a length; the length loaded takes its place
    }
    // Spare tokens 1-3 hold file 1's loop start, loop end and sustain flag, 4-6 file 2's.
    for (int f = 0; f < 2; ++f) {
        entry.loopStart[f] = static_cast<uint32_t>(std::max(0, integerToken()));
        entry.loopEnd[f] = static_cast<uint32_t>(std::max(0, integerToken()));
        entry.loopSustain[f] = integerToken();
    }
    for (int i = 2 * kLoopTokensPerFile; i < kSkippedAfterFiles; ++i) token();
    entry.lowKey = integerToken();
    entry.highKey = integerToken();
    entry.lowVelocity = integerToken();
    entry.highVelocity = integerToken();
    entry.gainLeft = toFloat(realToken());
    entry.gainRight = toFloat(realToken());
    entry.keyOffset = toFloat(realToken());
    entry.tuneOffset = toFloat(realToken() + setTune_);
    for (int i = 0; i < kSkippedAtEnd; ++i) token();
    return true;
}

int soundpackOfSet(int set) {
    if (set < 0 || set >= kSampleSetCount) return -1;
    for (const SoundpackSetRange& range : kSoundpackSetRanges)
        if (set >= range.firstSet && set <= range.lastSet) return range.soundpack;
    return 0;
}

int sampleSetIndex(float multisample) {
    const double value = static_cast<double>(multisample) + 0.1;
    if (!(value > -1.0 && value < kSampleSetCount)) return kSampleSetCount;  // NaN lands here too
    return static_cast<int>(value);                                          // toward zero: -0.5 reads as set 0
}

SampleLibrary::SampleLibrary(LibraryFiles& files)
    : files_(files), setPaths_(std::make_shared<SetPaths>()), zones_(std::make_unique<ZoneTable>()) {}

SampleLibrary::~SampleLibrary() { releaseZones(); }

void SampleLibrary::readCatalogue(const std::string& installFolder) {
    veltrane::readCatalogue(installFolder, *setPaths_, files_);
}

void SampleLibrary::shareCatalogue(const SampleLibrary& other) { setPaths_ = other.setPaths_; }

void SampleLibrary::loadSampleSet(const std::string& installFolder, int set) {
    if (set == heldSampleSet_) return;
    heldSampleSet_ = set;
    releaseZones();
    if (!sampleSetAvailable(installFolder, set, files_)) return;

    const char* path = setPaths_->path(set);
    if (files_.sizeOf(path) <= 0) return;  // missing, empty, or not a regular file that reads without blocking
    const auto text = files_.read(path, kDefinitionMaxBytes);
    if (!text) return;

    SampleSetReader reader(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    ZoneEntry entry;
    while (reader.next(entry)) loadZoneFiles(set, entry);
}

void SampleLibrary::loadZoneFiles(int set, const ZoneEntry& entry) {
    const std::string folder = folderOf(setPaths_->path(set));
    for (int f = 0; f < entry.fileCount; ++f) {
        const std::size_t k = zones_->count;
        if (k >= static_cast<std::size_t>(kMaxZones)) return;

        const int file = f == 0 ? 0 : 1;
        const std::string_view name = sampleName(entry.file[file]);
        SampleZone& zone = zones_->zones[k];
        zone = SampleZone{};
        if (!name.empty()) std::memcpy(zone.name, name.data(), std::min(name.size(), sizeof zone.name - 1));

        const int shared = findZoneByName(name);
        if (shared >= 0) {
            // One block per file name: the first zone's loop flag decides how it was prepared.
            const SampleZone& first = zones_->zones[shared];
            zone.data = first.data;
            zone.looped = first.looped;
            zone.loopStart = first.loopStart;
            zone.loopEnd = first.loopEnd;
            zone.loopSustain = first.loopSustain;
            zone.playLength = first.playLength;
            zone.frameCount = first.frameCount;
        } else {
            zone.looped = entry.looped[file] != 0 ? 1 : 0;
            zone.loopStart = entry.loopStart[file];
            zone.loopEnd = entry.loopEnd[file];
            zone.loopSustain = entry.loopSustain[file] != 0 ? 1 : 0;
            const std::string path = joinPath(folder, std::string(name) + ".raw");
            // Only regular files have a size: a pipe opened here would block the audio thread.
            const long long frames = files_.sizeOf(path) / 2;
            if (frames > 0 && frames <= UINT32_MAX) {
                const auto capacity = static_cast<std::uint32_t>(frames);
                const std::unique_ptr<ByteSource> source = files_.open(path);
                std::unique_ptr<int16_t[]> block(source ? new (std::nothrow) int16_t[capacity] : nullptr);
                if (block) {
                    readSampleFile(zone, block.get(), capacity, *source, guard_);
                    owners_[k] = std::move(block);
                }
            }
        }

        zone.lowKey = static_cast<std::uint32_t>(entry.lowKey);
        zone.highKey = static_cast<std::uint32_t>(entry.highKey);
        zone.lowVelocity = static_cast<std::uint32_t>(entry.lowVelocity);
        zone.highVelocity = static_cast<std::uint32_t>(entry.highVelocity);
        zone.gainLeft = entry.gainLeft;
        zone.gainRight = entry.gainRight;
        zone.keyOffset = entry.keyOffset;
        zone.tuneOffset = entry.tuneOffset;
        zones_->count = static_cast<std::uint32_t>(k + 1);
    }
}

int SampleLibrary::findZoneByName(std::string_view name) const {
    for (std::uint32_t k = 0; k < zones_->count; ++k) {
        const char* stored = zones_->zones[k].name;
        if (std::string_view(stored) == name) return static_cast<int>(k);
    }
    return -1;
}

void SampleLibrary::releaseZones() {
    ++zones_->revision;
    // Only the zone that read a block owns it, so each block goes exactly once.
    for (int k = 0; k < kMaxZones; ++k) {
        zones_->zones[k] = SampleZone{};
        owners_[k].reset();
    }
    zones_->count = 0;
}

bool SampleLibrary::sampleSetAvailable(const std::string& installFolder, int set, LibraryFiles& files) {
    const int soundpack = soundpackOfSet(set);
    if (soundpack < 0) return false;
    return soundpack == 0 || soundpackPresent(installFolder, soundpack, files);
}

std::string SampleLibrary::soundpackLabel(int set) {
    const int soundpack = soundpackOfSet(set);
    return soundpack > 0 ? "In Soundpack " + std::to_string(soundpack) : std::string();
}

std::string SampleLibrary::setDisplayName(int set) const {
    if (set < 0 || set >= kSampleSetCount) return {};
    const std::string name = lastPathComponent(setPaths_->path(set));
    return name.size() >= kDefinitionEnding.size() ? name.substr(0, name.size() - kDefinitionEnding.size())
                                                   : std::string();
}

}  // namespace veltrane
