// veltrane-make-library as a user runs it: its options, what it writes where,
// and its failures. What the sets sound like and how they load is tested in
// tests/library/test_sample_set_factory.cpp.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "veltrane-make-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs the tool with `args`, its output discarded; the exit status, or -1.
int makeLibrary(const std::vector<std::string>& args) {
    const std::string tool = VELTRANE_BIN_DIR "/veltrane-make-library";
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `root` by relative path, with its bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = readText(entry.path());
    return out;
}

std::vector<std::string> namesStartingWith(const std::map<std::string, std::string>& files, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : files)
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    return out;
}

TEST(MakeLibrary, ASubsetWritesItsSetsAndTheWholeCatalogue) {
    Scratch scratch;
    const fs::path out = scratch / "install";
    ASSERT_EQ(makeLibrary({out.string(), "--sets", "0,57-58"}), 0);
    const auto files = contents(out);

    const std::string catalogue = files.at("sf.txt");
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '<'), 121);
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '>'), 121);
    EXPECT_NE(catalogue.find("<sp1\\SoloCello>"), std::string::npos);

    EXPECT_EQ(files.count("GrandPiano.SF.txt"), 1u);
    EXPECT_EQ(files.count("sp1/SoloCello.SF.txt"), 1u);
    EXPECT_EQ(files.count("sp1/SoloViolin.SF.txt"), 1u);
    EXPECT_EQ(files.count("StageTines.SF.txt"), 0u);
    EXPECT_EQ(files.at("MaxVoices.txt"), "32\n");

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
            EXPECT_TRUE(bytes.ends_with("<<<end>\n")) << name;
        }
    }
}

TEST(MakeLibrary, WritesTheSameBytesEveryRun) {
    // A one-shot piano, a looped and layered brass and a drum kit.
    Scratch scratch;
    ASSERT_EQ(makeLibrary({(scratch / "first").string(), "--sets", "3,60,79"}), 0);
    ASSERT_EQ(makeLibrary({(scratch / "second").string(), "--sets", "3,60,79", "--max-voices", "48"}), 0);
    auto first = contents(scratch / "first");
    auto second = contents(scratch / "second");
    EXPECT_EQ(second.at("MaxVoices.txt"), "48\n");
    first.erase("MaxVoices.txt");
    second.erase("MaxVoices.txt");
    ASSERT_GT(first.size(), 50u);
    EXPECT_TRUE(first == second);
}

TEST(MakeLibrary, RejectsBadArgumentsWithoutWriting) {
    Scratch scratch;
    const std::string out = (scratch / "install").string();
    constexpr int kAnyFailure = -1;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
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
        SCOPED_TRACE(testing::PrintToString(c.args));
        const int status = makeLibrary(c.args);
        if (c.status == kAnyFailure) {
            EXPECT_GT(status, 0);
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(MakeLibrary, FailsWhenTheFolderCannotBeWritten) {
    Scratch scratch;
    std::ofstream(scratch / "plain-file") << "in the way";
    EXPECT_EQ(makeLibrary({(scratch / "plain-file").string(), "--sets", "0"}), 1);
    EXPECT_EQ(makeLibrary({(scratch / "plain-file" / "install").string(), "--sets", "0"}), 1);
}

}  // namespace
}  // namespace veltrane::test
