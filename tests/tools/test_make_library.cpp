// veltrane-make-library as a user runs it: its options, what it writes where,
// and its failures. What the sets sound like and how they load is tested in
// tests/library/test_sample_set_factory.cpp.

#include <gtest/gtest.h>

#include "tests/support/requirements.h"
#include "tests/tools/test_render_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the tool
// inherits the test's environment.
extern char** environ;

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with all it holds when the object goes. Tests declare it
// first, so it outlives the paths and results taken from it.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "veltrane-make-XXXXXX").string();
        // mkdtemp makes the folder and writes its unique name over the six X's in place, so it
        // needs the string's own writable buffer, and path_ is set only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // This only builds a path and creates nothing, so a test can tell whether the tool made the
    // folder.
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs the tool with `args`, its output discarded (its errors into `errors`
// when given); the exit status, or -1.
int makeLibrary(const std::vector<std::string>& args, const std::string& errors = "/dev/null") {
    const std::string tool = VELTRANE_BIN_DIR "/veltrane-make-library";
    // The pointers refer to the characters of `tool` and `args`, which must stay alive and
    // unchanged until posix_spawn returns. The casts only satisfy its signature; it does not write
    // to the strings.
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no count, so the null pointer is what ends it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The errors file is created if absent and emptied if present, so it holds this run's messages
    // alone. Descriptor 2 is the error stream, 1 the output.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // No shell is involved, so an empty argument or an odd character reaches the tool exactly as
    // the test wrote it. A failure to start is the returned value, not errno.
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waiting here means the tool has finished writing before the caller looks at its files.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `root` by relative path, with its bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    // Keys look like "sp1/SoloCello.SF.txt", and folders themselves get no entry. The iterator
    // throws if `root` does not exist, so the tests assert the tool's exit status before calling
    // this.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = readText(entry.path());
    return out;
}

// Matching at position 0 only means "Grand_" finds neither "GrandPiano.SF.txt" nor
// "sp1/Grand_..."; a folder has to be part of the prefix.
std::vector<std::string> namesStartingWith(const std::map<std::string, std::string>& files, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : files)
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    return out;
}

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kLicence = "/usr/share/doc/fluid-soundfont-gm/copyright";

// Both files are needed, since the tool refuses a SoundFont without its licence, and the licence
// is also compared byte for byte with the copy it writes.
bool haveSoundFont() { return fs::exists(kSoundFont) && fs::exists(kLicence); }

// The sample names a definition's zones play.
std::set<std::string> samplesNamed(const std::string& definition) {
    // "file <" is six characters, so the name starts at `at` + 6 and ends before the next '>';
    // "file <Tine_1>" gives "Tine_1". The set folds samples that several zones share into one
    // name.
    std::set<std::string> names;
    for (std::size_t at = definition.find("file <"); at != std::string::npos; at = definition.find("file <", at + 1))
        names.insert(definition.substr(at + 6, definition.find('>', at) - at - 6));
    return names;
}

TEST(MakeLibrary, ASubsetWritesItsSetsAndTheWholeCatalogue) {
    Scratch scratch;
    const fs::path out = scratch / "install";
    // The list mixes a single number and a range and selects three sets: 0, 57 and 58. The empty
    // SoundFont name makes the tool synthesise them even where the font is installed.
    ASSERT_EQ(makeLibrary({out.string(), "--sets", "0,57-58", "--soundfont", ""}), 0);
    const auto files = contents(out);

    const std::string catalogue = files.at("sf.txt");
    // One pair of brackets for each of the catalogue's 121 sets, numbered 0 to 120, although only
    // three are written. Set numbers thus keep their meaning in a partial library.
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '<'), 121);
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '>'), 121);
    EXPECT_NE(catalogue.find("<sp1\\SoloCello>"), std::string::npos);

    EXPECT_EQ(files.count("GrandPiano.SF.txt"), 1u);
    // The catalogue's "sp1\\" prefix becomes a real folder on disk, written with a forward slash.
    EXPECT_EQ(files.count("sp1/SoloCello.SF.txt"), 1u);
    EXPECT_EQ(files.count("sp1/SoloViolin.SF.txt"), 1u);
    EXPECT_EQ(files.count("StageTines.SF.txt"), 0u);
    EXPECT_EQ(files.at("MaxVoices.txt"), "256\n");
    EXPECT_EQ(files.count("FluidR3_GM-licence.txt"), 0u);  // nothing of the SoundFont's
    EXPECT_EQ(files.count("SoundFontSources.txt"), 0u);

    // Samples sit beside the definitions that name them, and only those are written.
    EXPECT_EQ(namesStartingWith(files, "Grand_").size(), 20u);  // 10 roots, 2 velocity layers
    EXPECT_EQ(namesStartingWith(files, "sp1/Cello_").size(), 10u);
    EXPECT_TRUE(namesStartingWith(files, "Tine_").empty());
    EXPECT_TRUE(namesStartingWith(files, "sp1/Grand_").empty());
    for (const auto& [name, bytes] : files) {
        if (name.ends_with(".raw")) {
            EXPECT_EQ(bytes.size() % 2, 0u) << name;
        }
        if (name.ends_with(".SF.txt")) {
            // The end marker has to be the last thing in the file, so a definition cut short fails
            // here.
            EXPECT_TRUE(bytes.ends_with("<<<end>\n")) << name;
        }
    }
}

TEST(MakeLibrary, RecordedSetsComeFromTheSoundFontWithItsLicence) {
    VELTRANE_REQUIRE(haveSoundFont(), "FluidR3 GM is not installed (Debian package fluid-soundfont-gm)");
    Scratch scratch;
    const fs::path out = scratch / "install";
    // Two sets of one piano, a synthesiser and a cello in a soundpack.
    ASSERT_EQ(makeLibrary({out.string(), "--sets", "0,27,51,57"}), 0);
    const auto files = contents(out);

    EXPECT_EQ(files.at("FluidR3_GM-licence.txt"), readText(kLicence));
    // Set 27 was asked for but has no line, because it stays synthesised. Sets 0 and 51 name the
    // same preset, which is why they can share recordings below.
    EXPECT_EQ(files.at("SoundFontSources.txt"),
              "# Set = bank:program of the SoundFont preset each recorded set's main instrument comes from.\n"
              "0 = 0:0\n51 = 0:0\n57 = 0:42\n");

    const std::string grand = files.at("GrandPiano.SF.txt");
    // This check gives the next one its weight: a definition with no loop fields at all would also
    // lack the "<0> end <0>" text.
    EXPECT_NE(grand.find("loop start <"), std::string::npos);
    EXPECT_EQ(grand.find("loop start <0> end <0>"), std::string::npos)
        << "every piano recording loops after its attack";
    EXPECT_TRUE(namesStartingWith(files, "Grand_").empty());
    EXPECT_FALSE(namesStartingWith(files, "SynthBass_").empty());  // synthesised still

    // The wide piano plays the same recordings, panned: it shares their files.
    const std::set<std::string> grandSamples = samplesNamed(grand);
    const std::set<std::string> wideSamples = samplesNamed(files.at("WideGrand.SF.txt"));
    // The synthesised piano has 20 samples, so more than 20 points to the recordings. It also
    // keeps the comparison below from passing on two empty sets.
    EXPECT_GT(grandSamples.size(), 20u);
    EXPECT_EQ(wideSamples, grandSamples);

    // Every file a definition names is there, beside it, and no other is written.
    std::set<std::string> named;
    for (const auto& [name, bytes] : files) {
        if (!name.ends_with(".SF.txt")) continue;
        // Definitions name samples without folder or extension. A sample X named in
        // "sp1/SoloCello.SF.txt" becomes "sp1/X.raw", and one named at the top level becomes
        // "X.raw" with no leading slash, to match the keys of `files`.
        const std::string folder = fs::path(name).parent_path().string();
        for (const std::string& sample : samplesNamed(bytes))
            named.insert(folder.empty() ? sample + ".raw" : folder + "/" + sample + ".raw");
    }
    std::set<std::string> written;
    for (const auto& [name, bytes] : files)
        if (name.ends_with(".raw")) written.insert(name);
    // Equality catches both faults at once: a named sample that was not written and a written one
    // that nothing names.
    EXPECT_EQ(written, named);
}

// The programs' volumes come from playing them: a grand piano and an organ,
// which a fixed volume leaves far apart (and their median below -23 LUFS),
// land within 3 LU of one another at a median of -23..-16 LUFS, and none of
// their loud chords clips. Programs on the sets not written are silent
// and listed as such; they are not counted here.
TEST(MakeLibrary, ProgramsAreStagedToOneLoudnessBelowFullScale) {
    VELTRANE_REQUIRE(haveSoundFont(), "FluidR3 GM is not installed (Debian package fluid-soundfont-gm)");
    Scratch scratch;
    const fs::path out = scratch / "install";
    ASSERT_EQ(makeLibrary({out.string(), "--sets", "0,12", "--threads", "2"}), 0);
    const ProgramRun run = runProgram({VELTRANE_BIN_DIR "/veltrane-measure", out.string(), "--plugin",
                                       VELTRANE_PLUGIN_PATH, "-q", "--only", "loudness", "chord"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t median = run.out.find("\nmedian ");
    ASSERT_NE(median, std::string::npos) << run.out;
    // "\nmedian " is eight characters long, so the text passed on starts at the number, and stod
    // stops where the number ends. The leading newline ties the match to the start of a line.
    const double lufs = std::stod(run.out.substr(median + 8));
    EXPECT_GE(lufs, -23.0) << run.out;
    EXPECT_LE(lufs, -16.0) << run.out;
    // The report lists the programs that miss the limits, so here not finding a set's name is the
    // pass. The spaces around each name keep it from matching inside a longer one.
    for (const char* set : {" GrandPiano ", " FullDrawbars "}) {
        const std::size_t row = run.out.find(set);
        EXPECT_EQ(row, std::string::npos) << set << " outside +-3 LU or over full scale:\n"
                                          << run.out.substr(row == std::string::npos ? 0 : row - 30, 120);
    }
}

TEST(MakeLibrary, WithoutTheSoundFontTheSetsAreSynthesisedAndItSaysSo) {
    Scratch scratch;
    const fs::path out = scratch / "install";
    const std::string missing = (scratch / "absent.sf2").string();
    // A missing SoundFont is not a failure: the tool exits with 0 and leaves one line on its error
    // stream, which this run keeps in a file.
    ASSERT_EQ(makeLibrary({out.string(), "--sets", "0", "--soundfont", missing}, (scratch / "errors").string()), 0);
    const std::string errors = readText(scratch / "errors");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(missing), std::string::npos) << errors;
    EXPECT_NE(errors.find("synthesised"), std::string::npos) << errors;
    const auto files = contents(out);
    // The same 20 files as with an empty SoundFont name, so both ways lead to the synthesised
    // piano.
    EXPECT_EQ(namesStartingWith(files, "Grand_").size(), 20u);
    EXPECT_EQ(files.count("SoundFontSources.txt"), 0u);
}

TEST(MakeLibrary, RefusesTheSoundFontWithoutItsLicence) {
    VELTRANE_REQUIRE(haveSoundFont(), "FluidR3 GM is not installed (Debian package fluid-soundfont-gm)");
    Scratch scratch;
    const fs::path out = scratch / "install";
    // Unlike a missing SoundFont, a missing licence ends the run with 1, and the tool does not
    // fall back to synthesised sets.
    EXPECT_EQ(makeLibrary({out.string(), "--sets", "0", "--licence", (scratch / "none").string()}), 1);
    EXPECT_FALSE(fs::exists(out / "GrandPiano.SF.txt"));
}

TEST(MakeLibrary, WritesTheSameBytesEveryRun) {
    // Tines, a trumpet and a drum kit: recorded, or synthesised without the SoundFont.
    Scratch scratch;
    ASSERT_EQ(makeLibrary({(scratch / "first").string(), "--sets", "3,60,79"}), 0);
    // The different voice limit shows that this option reaches MaxVoices.txt and leaves the other
    // files alone.
    ASSERT_EQ(makeLibrary({(scratch / "second").string(), "--sets", "3,60,79", "--max-voices", "48"}), 0);
    auto first = contents(scratch / "first");
    auto second = contents(scratch / "second");
    EXPECT_EQ(second.at("MaxVoices.txt"), "48\n");
    // This file differs by design, so it leaves both maps before they are compared.
    first.erase("MaxVoices.txt");
    second.erase("MaxVoices.txt");
    // Two nearly empty folders would also be equal, so the comparison counts only once enough
    // files are there.
    ASSERT_GT(first.size(), 50u);
    // EXPECT_EQ would print the contents of the sample files on a mismatch.
    EXPECT_TRUE(first == second);
}

TEST(MakeLibrary, RejectsBadArgumentsWithoutWriting) {
    Scratch scratch;
    const std::string out = (scratch / "install").string();
    // A mark within this table, not the -1 that makeLibrary returns. Cases carrying it accept any
    // positive status, which still rules out a tool that did not start or was killed.
    constexpr int kAnyFailure = -1;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // 121 is one past the last set, "5-2" runs backwards and "1,,2" has an empty entry.
    // "--sets=-1" joins the value to its option, so that the minus sign does not start an argument
    // of its own.
    const Case cases[] = {
        {{}, kAnyFailure},  // no folder
        {{out, "--sets", "121"}, 2},
        {{out, "--sets", "5-2"}, 2},
        {{out, "--sets", "x"}, 2},
        {{out, "--sets", ""}, 2},
        {{out, "--sets", "1,,2"}, 2},
        {{out, "--sets=-1"}, 2},
        {{out, "--max-voices", "0"}, kAnyFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const int status = makeLibrary(c.args);
        if (c.status == kAnyFailure) {
            EXPECT_GT(status, 0);
        } else {
            EXPECT_EQ(status, c.status);
        }
        // The cases share one folder name, so each must leave it uncreated or the following ones
        // would fail as well.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(MakeLibrary, FailsWhenTheFolderCannotBeWritten) {
    Scratch scratch;
    // The file stands first for the output folder itself and then for its parent. Both end with 1,
    // where the malformed set lists above end with 2.
    std::ofstream(scratch / "plain-file") << "in the way";
    EXPECT_EQ(makeLibrary({(scratch / "plain-file").string(), "--sets", "0"}), 1);
    EXPECT_EQ(makeLibrary({(scratch / "plain-file" / "install").string(), "--sets", "0"}), 1);
}

}  // namespace
}  // namespace veltrane::test
