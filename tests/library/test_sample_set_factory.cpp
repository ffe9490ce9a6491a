// The factory library written by veltrane-make-library, read back through the
// real loader.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/sample_file.h"
#include "library/sample_set_loader.h"
#include "support/tolerances.h"

extern char** environ;

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLowestKey = 12;  // MIDI note 0; notes from 115 up play key 127

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole factory folder, written once for the suite. The soundpack sets need
// their bank files to be available; empty ones are enough to open.
class FactoryLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "veltrane-factory-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = new std::string(pattern);
        const std::string tool = VELTRANE_BIN_DIR "/veltrane-make-library";
        // The sets are what is tested here: the programs' levels need not be staged.
        std::string asVoiced = "--programs-as-voiced";
        std::vector<char*> argv = {const_cast<char*>(tool.c_str()), folder_->data(), asVoiced.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0) << tool;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "veltrane-make-library failed";
        for (int n = 1; n <= 3; ++n)
            std::ofstream(fs::path(*folder_) / ("VeltraneSoundpack" + std::to_string(n) + ".bnk"));
        // "SET = BANK:PROGRAM" for each set the generator imported.
        recorded_ = new std::map<int, int>;
        std::ifstream sources(fs::path(*folder_) / "SoundFontSources.txt");
        for (std::string line; std::getline(sources, line);) {
            int set = 0, bank = 0, program = 0;
            if (std::sscanf(line.c_str(), "%d = %d:%d", &set, &bank, &program) == 3) (*recorded_)[set] = bank;
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (folder_) fs::remove_all(*folder_, ignored);
        delete folder_;
        folder_ = nullptr;
        delete recorded_;
        recorded_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(folder_, nullptr);
        library.readCatalogue(*folder_);
    }

    // Loads every set in turn and hands each to `check`.
    template <class Check>
    void forEverySet(Check check) {
        for (int set = 0; set < kSampleSetCount; ++set) {
            SCOPED_TRACE(library.setDisplayName(set) + " (set " + std::to_string(set) + ")");
            library.loadSampleSet(*folder_, set);
            check(set, library.zoneTable());
        }
    }

    static bool isRecorded(int set) { return recorded_->count(set) > 0; }
    static bool isKit(int set) { return isRecorded(set) && recorded_->at(set) == 128; }

    static std::string* folder_;
    static std::map<int, int>* recorded_;  // recorded set: the bank of its main preset
    SampleLibrary library;
};

std::string* FactoryLibrary::folder_ = nullptr;
std::map<int, int>* FactoryLibrary::recorded_ = nullptr;

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Capitalised words run together ("WarmStrings"): each capital followed by
// small letters or digits, nothing else.
bool runTogetherWords(const std::string& name) {
    if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) return false;
        if (std::isupper(c) && (i + 1 == name.size() || std::isupper(static_cast<unsigned char>(name[i + 1]))))
            return false;
    }
    return true;
}

TEST_F(FactoryLibrary, NamesEverySetOnceInRunTogetherWords) {
    std::set<std::string> names;
    for (int set = 0; set < kSampleSetCount; ++set) {
        const std::string name = library.setDisplayName(set);
        EXPECT_TRUE(runTogetherWords(name)) << set << ": " << name;
        names.insert(name);
        const int soundpack = soundpackOfSet(set);
        const std::string folder = fs::path(library.setPaths().path(set)).parent_path().filename().string();
        if (soundpack > 0) {
            EXPECT_EQ(folder, "sp" + std::to_string(soundpack)) << set;
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kSampleSetCount));
    EXPECT_EQ(std::atoi(readText(fs::path(*folder_) / "MaxVoices.txt").c_str()), 256);
}

// Recorded kits play the General MIDI drum notes they have, 35 to 81, at every
// velocity; every other set every key.
TEST_F(FactoryLibrary, EverySetCoversEveryKeyAndVelocityCloseToItsRecordings) {
    forEverySet([](int set, const ZoneTable& table) {
        ASSERT_GT(table.count, 0u);
        const uint32_t lowest = isKit(set) ? 35 + 12 : kLowestKey, highest = isKit(set) ? 81 + 12 : 127;
        for (uint32_t key = lowest; key <= highest; ++key) {
            std::vector<bool> velocity(128, false);
            const bool anyZone = std::any_of(table.zones, table.zones + table.count,
                                             [&](const SampleZone& z) { return key >= z.lowKey && key <= z.highKey; });
            if (isKit(set) && !anyZone) continue;  // a drum the kit does not have
            for (uint32_t k = 0; k < table.count; ++k) {
                const SampleZone& z = table.zones[k];
                if (key < z.lowKey || key > z.highKey) continue;
                for (uint32_t v = z.lowVelocity; v <= std::min(z.highVelocity, 127u); ++v) velocity[v] = true;
                // At least one synthesised zone an octave: no note is shifted far from
                // its recording. A recorded set stretches its recordings as its source does.
                const double shift = static_cast<double>(key) - 72.0 + z.keyOffset + z.tuneOffset;
                if (!isRecorded(set)) {
                    ASSERT_LE(std::fabs(shift), 12.0 + test::kZoneTuneToleranceSemitones)
                        << "key " << key << " zone " << z.name;
                }
            }
            ASSERT_EQ(std::count(velocity.begin(), velocity.end(), true), 128) << "key " << key;
        }
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& z = table.zones[k];
            ASSERT_NE(z.data, nullptr) << z.name;
            if (!isRecorded(set)) {
                ASSERT_GE(z.frameCount, kFadeOutFrames) << z.name;  // long enough for the fade-out
            }
            EXPECT_EQ(z.playLength, z.frameCount - 3) << z.name;
            // A recorded soft layer keeps its distance below the loudest one.
            EXPECT_GT(z.gainLeft + z.gainRight, isRecorded(set) ? 0.0f : 0.1f) << z.name;
            EXPECT_LE(std::max(z.gainLeft, z.gainRight), 2.0f) << z.name;
        }
    });
}

TEST_F(FactoryLibrary, EverySampleFileIsTheLengthItsZoneSays) {
    forEverySet([&](int set, const ZoneTable& table) {
        // The definition states each file's length in the token the loader skips.
        const std::string path = library.setPaths().path(set);
        const std::string text = readText(path);
        std::size_t position = 0;
        std::vector<std::string> tokens;
        for (Token t = nextToken(text, position); t.found; t = nextToken(text, position)) tokens.emplace_back(t.text);
        std::map<std::string, uint32_t> stated;
        for (std::size_t entry = 2; entry + 28 <= tokens.size(); entry += 28) {
            ASSERT_EQ(tokens[entry], "1");  // one file per entry
            stated[tokens[entry + 1]] = static_cast<uint32_t>(std::stoul(tokens[entry + 4]));
        }
        const fs::path folder = fs::path(path).parent_path();
        std::set<std::string> names;
        for (uint32_t k = 0; k < table.count; ++k) names.insert(table.zones[k].name);
        ASSERT_EQ(stated.size(), names.size());
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& z = table.zones[k];
            ASSERT_EQ(stated.count(z.name), 1u) << z.name;
            EXPECT_EQ(z.frameCount, stated[z.name]) << z.name;
            EXPECT_EQ(fs::file_size(folder / (std::string(z.name) + ".raw")), 2ull * z.frameCount) << z.name;
        }
    });
}

// The largest step between neighbouring frames of the loop as the held reader
// plays it: its frames in turn, then its first again (a whole-sample loop from
// frame 0 to playLength - 1, a recorded one inside the sample).
TEST_F(FactoryLibrary, LoopsJoinWithoutAJump) {
    int loops = 0, inner = 0;
    forEverySet([&](int, const ZoneTable& table) {
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& z = table.zones[k];
            if (!z.looped) continue;
            ++loops;
            const ZoneLoop loop = zoneLoop(z, true);
            if (loop.start > 0) ++inner;
            int largest = 0;
            for (uint32_t i = loop.start + 1; i < loop.end; ++i)
                largest = std::max(largest, std::abs(z.data[i] - z.data[i - 1]));
            const int join = std::abs(z.data[loop.start] - z.data[loop.end - 1]);
            ASSERT_LE(join, largest) << z.name;
            // The reader interpolates from the last frame toward the one after it.
            if (!z.loopSustain) {
                ASSERT_LE(std::abs(z.data[loop.end] - z.data[loop.end - 1]), largest) << z.name;
            }
        }
    });
    EXPECT_GT(loops, 100);
    if (!recorded_->empty()) {
        EXPECT_GT(inner, 100);  // the recorded sets' loops follow their attacks
    }
}

// Period in frames of a loop's tone: the best circular autocorrelation over one
// whole loop (the first half of the data; its second half repeats it), searched
// near `expected`. 0 when the tone is too noisy to tell.
double periodOf(const int16_t* data, uint32_t frames, double expected) {
    const uint32_t loop = frames / 2;
    const int shortest = static_cast<int>(expected * 0.8), longest = static_cast<int>(expected * 1.25) + 1;
    if (shortest < 2 || static_cast<uint32_t>(longest) >= loop) return 0.0;
    // Smoothed first, so that breath noise does not move the peak of a low tone.
    const int width = std::max(1, static_cast<int>(expected / 8));
    std::vector<double> smooth(frames - width, 0.0);
    double run = 0.0;
    for (int i = 0; i < width; ++i) run += data[i];
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        smooth[i] = run;
        run += data[i + width] - data[i];
    }
    std::vector<double> score(longest + 2, 0.0);
    double energy = 0.0;
    for (uint32_t i = 0; i < loop; ++i) energy += smooth[i] * smooth[i];
    for (int lag = shortest - 1; lag <= longest + 1; ++lag) {
        double cross = 0.0;
        for (uint32_t i = 0; i < loop; ++i) cross += smooth[i] * smooth[i + lag];
        score[lag] = cross / (energy + 1.0);
    }
    const auto top = std::max_element(score.begin() + shortest, score.begin() + longest + 1);
    const int best = static_cast<int>(top - score.begin());
    if (score[best] < 0.3) return 0.0;
    const double a = score[best - 1], b = score[best], c = score[best + 1];
    const double bend = a - 2 * b + c;
    return best + (bend != 0.0 ? 0.5 * (a - c) / bend : 0.0);
}

TEST_F(FactoryLibrary, LoopsPlayInTune) {
    // Checked on the middle of each looped recording: played at any key, the
    // tone lands on a tempered note (the set may layer it an octave away).
    std::set<std::string> checked;
    int measured = 0;
    forEverySet([&](int set, const ZoneTable& table) {
        if (isRecorded(set))
            return;  // recorded pianos are stretch-tuned: veltrane-measure compares them with FluidSynth
        const std::string folder = fs::path(library.setPaths().path(set)).parent_path().string();
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& z = table.zones[k];
            const double recordedNote = 60.0 - z.keyOffset;  // before any transposition of the layer
            if (!z.looped || recordedNote < 40 || recordedNote > 92) continue;
            if (!checked.insert(folder + "/" + z.name).second) continue;
            const double period =
                periodOf(z.data, z.frameCount, 44100.0 / (440.0 * std::pow(2.0, (recordedNote - 69.0) / 12.0)));
            if (period == 0.0) continue;  // breath rather than tone
            ++measured;
            const uint32_t key = std::max(z.lowKey, kLowestKey);
            const double shift = static_cast<double>(key) - 72.0 + z.keyOffset + z.tuneOffset;
            const double played = 44100.0 / period * std::pow(2.0, shift / 12.0);
            const double note = 69.0 + 12.0 * std::log2(played / 440.0);
            const double expected = static_cast<double>(key) - 12.0;
            const double offTempered = (note - expected) - std::round(note - expected);
            EXPECT_NEAR(offTempered, 0.0, test::kZoneTuneToleranceSemitones)
                << z.name << " plays " << note << " at note " << expected;
        }
    });
    EXPECT_GT(measured, recorded_->empty() ? 100 : 60);
}

double brightness(const int16_t* data, uint32_t frames) {
    const uint32_t end = std::min<uint32_t>(frames, 8820);  // the first 200 ms
    double level = 0.0, change = 0.0;
    for (uint32_t i = 45; i < end; ++i) {
        level += static_cast<double>(data[i]) * data[i];
        const double d = static_cast<double>(data[i]) - data[i - 1];
        change += d * d;
    }
    return level > 0.0 ? change / level : 0.0;
}

TEST_F(FactoryLibrary, HardVelocityLayersAreBrighterAndOneShotsDecay) {
    int pairs = 0;
    forEverySet([&](int set, const ZoneTable& table) {
        if (isRecorded(set)) return;  // recordings decay, or not, as they were played
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& soft = table.zones[k];
            if (!soft.looped) {
                // One-shots ring out: the last tenth is far quieter than the first.
                const uint32_t tenth = soft.frameCount / 10;
                double first = 0.0, last = 0.0;
                for (uint32_t i = 0; i < tenth; ++i) {
                    first += static_cast<double>(soft.data[i]) * soft.data[i];
                    last +=
                        static_cast<double>(soft.data[soft.frameCount - 1 - i]) * soft.data[soft.frameCount - 1 - i];
                }
                EXPECT_LT(last, 0.25 * first) << soft.name;
            }
            // A single partial is all a high recording holds: no brighter or darker there.
            if (soft.lowVelocity != 0 || soft.highVelocity >= 127 || 60.0 - soft.keyOffset > 96.0) continue;
            const std::string stem(soft.name, std::strlen(soft.name) - 1);  // the layer's letter cut off
            for (uint32_t j = 0; j < table.count; ++j) {
                const SampleZone& hard = table.zones[j];
                if (hard.lowKey != soft.lowKey || hard.highVelocity != 127 ||
                    hard.lowVelocity != soft.highVelocity + 1 || std::string(hard.name).rfind(stem, 0) != 0)
                    continue;
                ++pairs;
                EXPECT_GT(brightness(hard.data, hard.frameCount), brightness(soft.data, soft.frameCount))
                    << hard.name << " against " << soft.name;
            }
        }
    });
    EXPECT_GT(pairs, recorded_->empty() ? 100 : 25);
}

TEST_F(FactoryLibrary, FitsInTensOfMegabytes) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(*folder_))
        if (entry.is_regular_file()) bytes += entry.file_size();
    EXPECT_LT(bytes, 200'000'000u);  // the recorded sets hold about 150 MB of FluidR3's recordings
}

}  // namespace
}  // namespace veltrane::test
