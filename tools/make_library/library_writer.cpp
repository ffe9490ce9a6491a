/*
 * Writes a sample library into a folder: sample files, a definition text for each chosen set, and
 * a few texts at the root. writeLibrary divides the chosen sets into those cut from a SoundFont
 * and those synthesised. For the latter it plans zones and sample jobs, renders the jobs on a pool
 * of threads, and only then writes the definitions, which need the frame counts that rendering
 * stores in the jobs. Recorded sets go through RecordedWriter, whose threads share one lock. A
 * failure ends the run and leaves files already written in place.
 */
#include "library_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>

#include "instruments.h"
#include "library/catalogue.h"
#include "library/import/set_writer.h"
#include "library/import/sf2_reader.h"
#include "library/sample_set_loader.h"
#include "recorded_import.h"
#include "recorded_sets.h"

namespace veltrane::make_library {

namespace {

namespace fs = std::filesystem;

constexpr double kOneShotGain = 0.5;
constexpr double kLoopGain = 1.0;     // twice a one-shot's: the loader's cross-fade halves a loop
constexpr int kSoftTopVelocity = 79;  // soft layers play velocities 0..79, hard ones 80..127
// 115 + 12 is 127, the last key there is.
constexpr int kHighestNote = 115;     // notes above play key 127 too (key = note + 12)

// One sample file to render and write.
struct SampleJob {
    std::string folder{};  // relative to the installation folder: "" or "spN"
    std::string name{};    // without ".raw"
    const Family* family = nullptr;
    // Null for a melodic family, whose pitch comes from `frequency` instead; a drum leaves
    // `frequency` at 0.
    const Drum* drum = nullptr;
    double frequency = 0.0;
    bool soft = false;
    // Results
    uint32_t frames = 0;
    // Empty on success. The thread that renders the job sets it, and writeLibrary reads it after
    // the threads have ended.
    std::string error{};
};

struct Zone {
    // An index and not a pointer, because the job list still grows, and may move, while zones are
    // being planned.
    std::size_t sample;  // index into the jobs
    int looped;
    int lowKey, highKey, lowVelocity, highVelocity;
    double gainLeft, gainRight, keyOffset, tuneOffset;
};

struct SetPlace {
    std::string folder;  // "" or "spN"
    std::string stem;    // the file name without ".SF.txt"
};

// Splits at the last backslash: "sp3\Name" gives folder "sp3" and stem "Name". A name without one
// belongs in the installation folder itself.
SetPlace placeOf(const SetSpec& plan) {
    const std::string entry = plan.name;
    const std::size_t cut = entry.rfind('\\');
    if (cut == std::string::npos) return {"", entry};
    return {entry.substr(0, cut), entry.substr(cut + 1)};
}

// Layer 0 of two is the soft one, "s", and layer 1 the hard one, "h". A single layer gets no
// suffix.
std::string layerSuffix(int layers, int layer) { return layers == 2 ? (layer == 0 ? "s" : "h") : ""; }

// Root 6 of a two-layer family gives the family name plus "_006s" or "_006h". The name also
// identifies the job in JobList and seeds its rendering, so anything that changes the sound
// between jobs of one folder must show in it.
std::string melodicName(const Family& family, int root, int layer) {
    char text[16];
    std::snprintf(text, sizeof text, "_%03d", root);
    return family.name + std::string(text) + layerSuffix(family.layers, layer);
}

std::string drumName(const Kit& kit, const KitDrum& drum, int layer) {
    return std::string(kit.name) + "_" + drum.name + layerSuffix(drum.drum.layered ? 2 : 1, layer);
}

// Joins jobs by folder and name, so sets that share a family share its files.
class JobList {
public:
    // The current job count is the index a new entry will get. If the key is known, emplace
    // changes nothing, the job passed in is dropped and the first one's index is returned.
    std::size_t add(SampleJob job) {
        const std::string key = job.folder + "/" + job.name;
        const auto [it, added] = index_.emplace(key, jobs_.size());
        if (added) jobs_.push_back(std::move(job));
        return it->second;
    }
    // Open to change so that the render threads can store their results. Adding jobs while they
    // run would move the elements under them.
    std::vector<SampleJob>& jobs() { return jobs_; }

private:
    std::vector<SampleJob> jobs_;
    std::map<std::string, std::size_t> index_;
};

// The velocity ranges a layer of a family plays within [low, high].
std::vector<std::pair<int, std::array<int, 2>>> velocityLayers(int layers, const SetLayer& set) {
    std::vector<std::pair<int, std::array<int, 2>>> out;
    // A single-layer family plays layer 0 whatever onlyLayer says; otherwise a chosen layer takes
    // the whole velocity range of the set's layer.
    if (layers == 1 || set.onlyLayer >= 0) {
        out.push_back({layers == 1 ? 0 : set.onlyLayer, {set.lowVelocity, set.highVelocity}});
        return out;
    }
    // Splits the range at 79/80. 0..127 gives soft 0..79 and hard 80..127; 90..127 would give soft
    // 90..79, which is empty and is dropped below.
    const std::array<int, 2> soft = {set.lowVelocity, std::min(set.highVelocity, kSoftTopVelocity)};
    const std::array<int, 2> hard = {std::max(set.lowVelocity, kSoftTopVelocity + 1), set.highVelocity};
    if (soft[0] <= soft[1]) out.push_back({0, soft});
    if (hard[0] <= hard[1]) out.push_back({1, hard});
    return out;
}

// Keys for the notes lo..hi: the lowest note reaches down to key 0, and every
// note from 115 up plays key 127. False when the range adds no key.
bool keyRange(int lo, int hi, int& lowKey, int& highKey) {
    // A range that starts above 115 could only repeat key 127, which belongs to the range holding
    // note 115. Otherwise notes 48..59 become keys 60..71, and 108..126 become 120..127.
    if (lo > hi || lo > kHighestNote) return false;
    lowKey = lo <= 0 ? 0 : lo + 12;
    highKey = hi >= kHighestNote ? 127 : hi + 12;
    return true;
}

// Equal-power panning, scaled so that the centre leaves the gain as it is: pan 0 gives an angle of
// 45 degrees and sqrt(2) * 0.707 = 1 on both sides. Full left gives about 1.414 and 0. Positions
// outside -1..1 are clamped.
void panGains(const SetLayer& layer, double gain, double& left, double& right) {
    const double angle = (std::clamp(layer.pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
    left = gain * layer.level * std::sqrt(2.0) * std::cos(angle);
    right = gain * layer.level * std::sqrt(2.0) * std::sin(angle);
}

void addMelodicZones(const Family& family, const SetLayer& layer, const std::string& folder, JobList& jobs,
                     std::vector<Zone>& zones) {
    constexpr int kRoots = static_cast<int>(std::size(kRootNotes));
    const bool looped = family.kind == Kind::Looped;
    for (int j = 0; j < kRoots; ++j) {
        const int root = kRootNotes[j];
        // The outermost zones reach on to the ends of the keyboard, at most an octave from their root.
        const int lo = std::max(root - (j == 0 ? 12 : 6) - layer.transpose, layer.lowNote);
        // Transposing up moves the notes a root serves down by as much: root 54 covers notes
        // 48..59, and 36..47 with a transpose of 12. The layer's own note limits apply after that
        // shift.
        const int hi = std::min(root + (j == kRoots - 1 ? 12 : 5) - layer.transpose, layer.highNote);
        int lowKey = 0, highKey = 0;
        if (!keyRange(lo, hi, lowKey, highKey)) continue;
        for (const auto& [velocityLayer, velocities] : velocityLayers(family.layers, layer)) {
            SampleJob job{.folder = folder, .name = melodicName(family, root, velocityLayer), .family = &family};
            job.frequency = noteFrequency(root);
            // Must be set before the job is moved into the list below. It follows the same layer
            // number as the name's suffix, so equal names mean equal jobs.
            job.soft = family.layers == 2 && velocityLayer == 0;
            // The two gains start at 0 and are filled in by panGains. The key offset depends on
            // root and transpose together: root 54 untransposed gives 6, and so does root 66 with
            // a transpose of 12. 100 cents make a tune offset of 1.
            Zone zone{
                jobs.add(std::move(job)),      looped ? 1 : 0,     lowKey, highKey, velocities[0], velocities[1], 0, 0,
                60.0 - root + layer.transpose, layer.cents / 100.0};
            panGains(layer, looped ? kLoopGain : kOneShotGain, zone.gainLeft, zone.gainRight);
            zones.push_back(zone);
        }
    }
}

void addKitZones(const Family& family, const SetLayer& layer, const std::string& folder, JobList& jobs,
                 std::vector<Zone>& zones) {
    // The family's kit index must be set; its default of -1 is meant for melodic families only.
    const Kit& kit = kits()[family.kit];
    for (const KitKey& key : kitLayout()) {
        int lowKey = 0, highKey = 0;
        const int lo = std::max(key.lowNote - layer.transpose, layer.lowNote);
        const int hi = std::min(key.highNote - layer.transpose, layer.highNote);
        if (!keyRange(lo, hi, lowKey, highKey)) continue;
        // The role's number is the position in the list, so a kit must list its drums in the order
        // of DrumRole, without gaps.
        const KitDrum& drum = kit.drums[static_cast<int>(key.role)];
        for (const auto& [velocityLayer, velocities] : velocityLayers(drum.drum.layered ? 2 : 1, layer)) {
            // The job keeps pointers into the family and kit tables, which must therefore stay in
            // place until rendering is over.
            SampleJob job{
                .folder = folder, .name = drumName(kit, drum, velocityLayer), .family = &family, .drum = &drum.drum};
            job.soft = drum.drum.layered && velocityLayer == 0;
            // Drum zones are not looped, whatever their length, and take the one-shot gain. The
            // key offset is measured from the note that plays the drum unshifted.
            Zone zone{jobs.add(std::move(job)),
                      0,
                      lowKey,
                      highKey,
                      velocities[0],
                      velocities[1],
                      0,
                      0,
                      60.0 - key.rootNote + layer.transpose,
                      layer.cents / 100.0};
            panGains(layer, kOneShotGain, zone.gainLeft, zone.gainRight);
            zones.push_back(zone);
        }
    }
}

// Runs on several threads at once, so it changes only its own job and file. The seed comes from
// the job's name, which makes it independent of the thread and of the order of rendering.
void render(SampleJob& job, const fs::path& root) {
    std::vector<float> frames;
    switch (job.family->kind) {
        case Kind::OneShot:
            frames = renderOneShot(job.family->tone, job.frequency, job.soft, seedOf(job.name.c_str()));
            break;
        case Kind::Looped:
            frames = renderLoop(job.family->tone, job.frequency, job.soft, seedOf(job.name.c_str()));
            break;
        case Kind::Kit: frames = renderDrum(*job.drum, job.soft, seedOf(job.name.c_str())); break;
    }
    std::vector<unsigned char> bytes(frames.size() * 2);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A peak of 1.0 becomes 30000, which leaves room for peaks up to about 1.09 before the
        // clamp cuts them. The limits are symmetric, so -32768 is not produced.
        const long value = std::clamp(std::lround(frames[i] * 30000.0f), -32767l, 32767l);
        const auto word = static_cast<uint16_t>(static_cast<int16_t>(value));
        // Low byte first, written out by hand so that the file does not depend on the machine's
        // byte order: -2 is stored as fe ff.
        bytes[2 * i] = static_cast<unsigned char>(word & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    job.frames = static_cast<uint32_t>(frames.size());

    const fs::path path = root / job.folder / (job.name + ".raw");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing can fail even after a full fwrite, because buffered data may reach the disk only
    // then.
    if (file && std::fclose(file) != 0) job.error = "cannot write " + path.string();
    if (!written) job.error = "cannot write " + path.string();
}

void renderAll(std::vector<SampleJob>& jobs, const fs::path& root, unsigned threads) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands each index to exactly one thread, so the jobs need no lock.
        // Long and short renderings even out, since a free thread simply takes the next job.
        for (std::size_t i = next++; i < jobs.size(); i = next++) render(jobs[i], root);
    };
    std::vector<std::thread> pool;
    // The count starts at 1 because the calling thread works too: with 4 threads, 3 are started,
    // and with 1, none.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Zones keep the order in which they were planned and are numbered from 1. The frame counts are
// still 0 before renderAll has run, so this must come after it.
std::string definitionText(const std::string& name, const std::vector<Zone>& zones,
                           const std::vector<SampleJob>& jobs) {
    std::string text = "<Veltrane multisample set " + name + "> set tune <0>\n";
    int count = 0;
    for (const Zone& z : zones) {
        const SampleJob& sample = jobs[z.sample];
        text += "\nzone " + std::to_string(++count) + ": <1> file <" + sample.name + "> looped <" +
                std::to_string(z.looped) + "> <0> frames <" + std::to_string(sample.frames) + ">\n";
        text += "  spare <0> <0> <0> <0> <0> <0> <0> <0> <0> <0> <0> <0>\n";
        text += "  keys <" + std::to_string(z.lowKey) + "> <" + std::to_string(z.highKey) + "> velocities <" +
                std::to_string(z.lowVelocity) + "> <" + std::to_string(z.highVelocity) + ">\n";
        text += "  gains <" + number(z.gainLeft) + "> <" + number(z.gainRight) + "> key offset <" +
                number(z.keyOffset) + "> tune <" + number(z.tuneOffset) + "> spare <0> <0> <0>\n";
    }
    return text + "\n<<<end>\n";
}

// Counts the file in the report only when it was written and closed in full. It takes no lock, so
// it is for the main thread while no writer threads run.
bool writeText(const fs::path& path, const std::string& text, WriteReport& report, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path.string();
        return false;
    }
    ++report.files;
    report.bytes += text.size();
    return true;
}

// Leaves counting and the error text to the caller, which does both under its lock.
bool writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0) ok = false;
    return ok;
}

// False for an empty path, a folder, a read error or a file without content. An empty file is
// therefore reported like an unreadable one.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code failed;
    if (path.empty() || !fs::is_regular_file(path, failed)) return false;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && !bytes.empty();
}

// A sample's file name from its bytes: sets that import the same recording
// into one folder share one file.
std::string contentName(const std::vector<unsigned char>& bytes) {
    uint64_t h = 14695981039346656037ull;
    // This is the 64-bit FNV-1a hash: mix in a byte, then multiply, letting the product wrap. "R"
    // and 16 hex digits make 17 characters, within the buffer.
    for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "R%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The recorded sets, imported on a pool of threads and written as each is done.
class RecordedWriter {
public:
    // The font and the report are held by reference and must outlive the writer; the root path is
    // copied.
    RecordedWriter(const import::SoundFont& font, const fs::path& root, WriteReport& report)
        : font_(font), root_(root), report_(report) {}

    bool writeAll(const std::vector<std::pair<int, const RecordedSet*>>& sets, unsigned threads, std::string& error) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i = next++; i < sets.size(); i = next++) writeOne(sets[i].first, *sets[i].second);
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        // With all threads joined, `error_` can be read without the lock. A failure in one set
        // does not stop the others, so the message is the first one recorded.
        if (!error_.empty()) error = error_;
        return error_.empty();
    }

private:
    void writeOne(int set, const RecordedSet& plan) {
        const SetPlace place = placeOf(sampleSets()[set]);
        import::ImportedSet imported;
        std::string error;
        // Importing and hashing happen before the lock is taken, so these run in parallel while
        // the writing below is done by one thread at a time.
        if (!importRecordedSet(font_, plan, place.stem, imported, error)) return fail(error);
        std::vector<std::vector<unsigned char>> bytes;
        for (import::BuiltSample& sample : imported.samples) {
            bytes.push_back(import::sampleBytes(sample));
            // Names must be replaced before the definition is made, or it would refer to files
            // that are never written.
            sample.name = contentName(bytes.back());
        }
        const std::string definition = import::definitionText(imported);

        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::string key = place.folder + "/" + imported.samples[i].name;
            // A name already written to this folder is neither written nor counted again. The
            // folder is part of the key, so sets in "sp1" and "sp2" each get their own copy of a
            // shared recording.
            if (!written_.insert(key).second) continue;
            const fs::path path = root_ / place.folder / (imported.samples[i].name + ".raw");
            // The lock is already held here; calling fail() would try to take the mutex a second
            // time and hang.
            if (!writeBytes(path, bytes[i])) return failLocked("cannot write " + path.string());
            ++report_.files;
            report_.bytes += bytes[i].size();
        }
        // The definition follows its samples, so a set whose samples could not be written gets no
        // new definition.
        const fs::path path = root_ / place.folder / (place.stem + ".SF.txt");
        if (!writeBytes(path, std::vector<unsigned char>(definition.begin(), definition.end())))
            return failLocked("cannot write " + path.string());
        ++report_.files;
        report_.bytes += definition.size();
        ++report_.recorded;
    }
    void fail(const std::string& error) {
        const std::lock_guard lock(mutex_);
        failLocked(error);
    }
    // The caller must hold `mutex_`. Only the first message is kept.
    void failLocked(const std::string& error) {
        if (error_.empty()) error_ = error;
    }

    const import::SoundFont& font_;
    const fs::path root_;
    WriteReport& report_;
    std::mutex mutex_;
    std::set<std::string> written_;
    std::string error_;
};

// "SET = BANK:PROGRAM" for each recorded set: its main instrument, the
// reference its pitch is measured against.
std::string sourcesText(const std::vector<std::pair<int, const RecordedSet*>>& sets) {
    std::string text = "# Set = bank:program of the SoundFont preset each recorded set's main instrument comes from.\n";
    for (const auto& [set, plan] : sets) {
        // A recorded set needs at least one layer, and the first counts as the main one.
        const RecordedLayer& main = plan->layers.front();
        text += std::to_string(set) + " = " + std::to_string(main.bank) + ":" + std::to_string(main.program) + "\n";
    }
    return text;
}

}  // namespace

bool parseSetList(const std::string& text, std::vector<int>& sets, std::string& error) {
    std::size_t start = 0;
    // The <= lets an empty text or one that ends in a comma yield an empty item, which is then
    // refused.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        int first = 0, last = 0;
        char tail = 0;
        // "7" reads one number and "3-5" reads two. The extra character makes "1-2-3" read three,
        // which is refused, and "5-" reads one but holds a dash, so it is refused too.
        const int read = std::sscanf(item.c_str(), "%d-%d%c", &first, &last, &tail);
        if (read == 1 && item.find('-') == std::string::npos) last = first;
        if ((read != 1 && read != 2) || (read == 1 && item.find('-') != std::string::npos) ||
            item.find_first_not_of("0123456789-") != std::string::npos || first < 0 || last >= kSampleSetCount ||
            first > last) {
            error = "not a set number or range of 0 to 120: \"" + item + "\"";
            return false;
        }
        // Adds to what `sets` already holds: "0-2,7" appends 0, 1, 2 and 7. Repeats are kept here
        // and merged in writeLibrary, and items ahead of a bad one have already been added when it
        // fails.
        for (int set = first; set <= last; ++set) sets.push_back(set);
        start = end + 1;
    }
    return true;
}

bool writeLibrary(const WriteOptions& options, WriteReport& report, std::string& error) {
    const std::vector<SetSpec>& plans = sampleSets();
    // Set numbers index this table directly, so its size is checked before anything else.
    if (plans.size() != static_cast<std::size_t>(kSampleSetCount)) {
        error = "the set table holds " + std::to_string(plans.size()) + " sets, not 121";
        return false;
    }
    // The ordered set drops repeats and processes sets in rising order; an empty choice means the
    // whole library.
    std::set<int> chosen(options.sets.begin(), options.sets.end());
    if (chosen.empty())
        for (int set = 0; set < kSampleSetCount; ++set) chosen.insert(set);
    for (const int set : chosen) {
        if (set < 0 || set >= kSampleSetCount) {
            error = "no set " + std::to_string(set) + ": sets are 0 to 120";
            return false;
        }
    }

    // The SoundFont stays in memory while the recorded sets are cut from it.
    std::vector<uint8_t> fontBytes;
    import::SoundFont font;
    std::string fontFault;
    bool haveFont = false;
    if (!options.soundFont.empty()) {
        // An unusable SoundFont is no error: the notice is set and `haveFont` stays false, which
        // sends the recorded sets down the synthesis path.
        if (!readFile(options.soundFont, fontBytes)) {
            fontFault = "cannot be read";
        } else if (!import::readSoundFont(fontBytes, font, fontFault)) {
            fontBytes.clear();
        } else {
            haveFont = true;
        }
        if (!haveFont)
            report.notice = options.soundFont + " " + fontFault + ": the recorded sets are synthesised instead";
    }
    std::vector<uint8_t> licence;
    // The licence text is needed only with a usable SoundFont, and is read before the first write
    // so that its absence leaves the folder untouched.
    if (haveFont && !readFile(options.licence, licence)) {
        error = "cannot read the SoundFont's licence text " + options.licence;
        return false;
    }

    const fs::path root(options.folder);
    std::error_code failed;
    fs::create_directories(root, failed);
    if (failed || !fs::is_directory(root)) {
        error = "cannot create the folder " + root.string();
        return false;
    }

    std::string catalogue = "Veltrane factory library: the names of the multisample sets 0 to 120.\n";
    // All 121 names are listed even when only some sets are chosen, because a name's position
    // gives its set number.
    for (const SetSpec& plan : plans) catalogue += std::string("<") + plan.name + ">\n";
    if (!writeText(root / "sf.txt", catalogue, report, error)) return false;

    JobList jobs;
    std::map<int, std::vector<Zone>> zonesOf;
    std::vector<std::pair<int, const RecordedSet*>> recorded;
    for (const int set : chosen) {
        const SetSpec& plan = plans[set];
        const SetPlace place = placeOf(plan);
        const int soundpack = soundpackOfSet(set);
        // The folder in the set's name must match its soundpack: 0 expects no folder, 3 expects
        // "sp3".
        if (place.folder != (soundpack == 0 ? std::string() : "sp" + std::to_string(soundpack))) {
            error = "set " + std::to_string(set) + " (" + plan.name + ") is not in its soundpack's folder";
            return false;
        }
        // A failure here is not tested; it shows when the first file in that folder cannot be
        // opened.
        fs::create_directories(root / place.folder, failed);
        if (const RecordedSet* source = haveFont ? recordedSet(set) : nullptr) {
            recorded.push_back({set, source});
            continue;
        }
        std::vector<Zone>& zones = zonesOf[set];
        for (const SetLayer& layer : plan.layers) {
            const Family* family = findFamily(layer.family);
            if (!family) {
                error = std::string("set ") + plan.name + " names no family " + layer.family;
                return false;
            }
            if (family->kind == Kind::Kit) {
                addKitZones(*family, layer, place.folder, jobs, zones);
            } else {
                addMelodicZones(*family, layer, place.folder, jobs, zones);
            }
        }
        // Checked while still planning, so a set with too many zones is refused before any sample
        // is rendered.
        if (zones.size() > static_cast<std::size_t>(kMaxZones)) {
            error = std::string("set ") + plan.name + " has more than 128 zones";
            return false;
        }
    }

    // hardware_concurrency may return 0 when the number is not known, hence the minimum of 1.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    renderAll(jobs.jobs(), root, options.threads ? options.threads : processors);
    for (const SampleJob& job : jobs.jobs()) {
        if (!job.error.empty()) {
            error = job.error;
            return false;
        }
        ++report.files;
        // Each frame is one 16-bit value: 1000 frames are 2000 bytes.
        report.bytes += 2ull * job.frames;
    }

    for (const auto& [set, zones] : zonesOf) {
        const SetPlace place = placeOf(plans[set]);
        const fs::path path = root / place.folder / (place.stem + ".SF.txt");
        if (!writeText(path, definitionText(place.stem, zones, jobs.jobs()), report, error)) return false;
    }

    if (!recorded.empty()) {
        RecordedWriter writer(font, root, report);
        if (!writer.writeAll(recorded, options.threads ? options.threads : processors, error)) return false;
        // Licence and sources are written only when this run wrote recorded sets, and the sources
        // list names just those sets.
        if (!writeText(root / kSoundFontLicenceFile, std::string(licence.begin(), licence.end()), report, error) ||
            !writeText(root / kSoundFontSourcesFile, sourcesText(recorded), report, error))
            return false;
    }
    return writeText(root / "MaxVoices.txt", std::to_string(options.maxVoices) + "\n", report, error);
}

}  // namespace veltrane::make_library
