// scripts/check-layers on the tree itself, and on small trees of the test's own
// with the tree's layer graph and one planted source file each.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/requirements.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    // It stays -1 when the check could not be started or did not exit normally, so it matches
    // neither the 0 nor the 1 the tests expect.
    int status = -1;
    std::string output;
};

// Runs the check on `root` and collects what it prints.
Outcome checkLayers(const fs::path& root) {
    // The quotes keep paths with spaces whole in the shell, and 2>&1 puts the error stream into
    // the same pipe, so a Python failure shows in the test's message.
    const std::string command =
        "python3 '" + std::string(VELTRANE_SOURCE_DIR) + "/scripts/check-layers' --root '" + root.string() + "' 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again. Reading to the end before pclose keeps the check from blocking on a full pipe.
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe)) outcome.output += chunk.data();
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, and WEXITSTATUS has a meaning only after a
    // normal exit.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool havePython() { return std::system("python3 -c pass > /dev/null 2>&1") == 0; }

// A throwaway source tree holding the real layer graph and whatever plant() adds. It exists on
// disk from construction to destruction, so the check must run while the object lives.
class PlantedTree {
public:
    PlantedTree() {
        // The process id keeps test programs running side by side apart. Two trees in one process
        // would share the folder, so only one may live at a time.
        root_ = fs::temp_directory_path() / ("veltrane-layers-" + std::to_string(::getpid()));
        // A crashed run whose process id has come round again may have left files here, and the
        // check would read them too.
        fs::remove_all(root_);
        fs::create_directories(root_ / "docs");
        // Copying the tree's own graph holds the cases below to the rules in force, so a change to
        // layers.txt can change their outcome.
        fs::copy_file(fs::path(VELTRANE_SOURCE_DIR) / "docs" / "layers.txt", root_ / "docs" / "layers.txt");
    }
    ~PlantedTree() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    PlantedTree(const PlantedTree&) = delete;
    PlantedTree& operator=(const PlantedTree&) = delete;

    void plant(const std::string& file, const std::string& text) {
        const fs::path path = root_ / file;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the check reads it.
        std::ofstream(path) << text;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

TEST(CheckLayers, TheTreeKeepsItsLayers) {
    VELTRANE_REQUIRE(havePython(), "python3 is not installed");
    const Outcome outcome = checkLayers(VELTRANE_SOURCE_DIR);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST(CheckLayers, APlantedEdgeAgainstTheOrderFails) {
    VELTRANE_REQUIRE(havePython(), "python3 is not installed");
    struct Case {
        const char* file;
        const char* text;
        const char* fault;  // empty for a file the check lets through
    };
    // The first two cases guard against a check that refuses too much: formats/vst2 may include
    // the editor and test for _WIN32, while library may not test for it. The spaces around the #
    // in the frame.cpp case are valid C++ and must not hide the include.
    const Case cases[] = {
        {"engine/reverb.cpp", "#include \"engine/reverb.h\"\n#include <cmath>\n", ""},
        {"formats/vst2/entry.cpp", "#include \"editor/synth_editor.h\"\n#if defined(_WIN32)\n#endif\n", ""},
        {"engine/reverb.cpp", "#include \"platform/gui/frame.h\"\n", "engine -> platform/gui"},
        {"plugin/synth_plugin.cpp", "#include \"editor/synth_editor.h\"\n", "plugin -> editor"},
        {"platform/gui/frame.cpp", "  #  include \"platform/vst2/aeffect.h\"\n", "platform/gui -> platform/vst2"},
        {"platform/vst2/win32/dll_main.cpp", "#include \"plugin/module_handle.h\"\n", "platform/vst2 -> plugin"},
        {"library/maintenance.cpp", "#ifdef _WIN32\n#endif\n", "library is platform-free"},
        {"editor/view.cpp", "const char* home = std::getenv(\"HOME\");\n", "editor is platform-free"},
        {"hosting/host.cpp", "#include \"nowhere/thing.h\"\n", "in no layer"},
    };
    for (const Case& c : cases) {
        // A new tree for each case, removed at the end of the turn, keeps one case's planted file
        // from adding faults to the next.
        PlantedTree tree;
        tree.plant(c.file, c.text);
        const Outcome outcome = checkLayers(tree.root());
        if (*c.fault == '\0') {
            EXPECT_EQ(outcome.status, 0) << c.file << ": " << outcome.output;
        } else {
            // An uncaught Python error also exits with 1, so the status alone proves little. The
            // output must also name the planted file and the fault.
            EXPECT_EQ(outcome.status, 1) << c.file << ": " << outcome.output;
            EXPECT_NE(outcome.output.find(std::string(c.file) + ":"), std::string::npos) << outcome.output;
            EXPECT_NE(outcome.output.find(c.fault), std::string::npos) << outcome.output;
        }
    }
}

}  // namespace
}  // namespace veltrane
