// lilv-utils, Debian's own LV2 tools, list and describe the built bundle with
// no complaint: what every lilv-based host (Ardour, Carla, jalv) reads of it.

#include "support/std_regex.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "engine/param_index.h"
#include "formats/lv2/lv2_ports.h"
#include "library/program_record.h"
#include "lv2_path_fixture.h"
#include "support/program_path.h"
#include "support/requirements.h"

namespace veltrane::testing {
namespace {

// Walks non-overlapping matches to the end and counts the steps. The iterator keeps a pointer to
// the pattern, so the pattern must outlive the walk; the temporaries passed by the tests live to
// the end of their full expression.
std::size_t countOf(const std::string& text, const std::regex& pattern) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

class LilvUtils : public ::testing::Test {
protected:
    void SetUp() override {
        // Asks for both tools before each test, even though a test runs only one of them.
        VELTRANE_REQUIRE(!findProgramOnPath("lv2ls").empty() && !findProgramOnPath("lv2info").empty(),
                         "lv2ls and lv2info are not installed (Debian package lilv-utils)");
    }
    Lv2PathFixture lv2;
};

TEST_F(LilvUtils, Lv2lsListsThePluginAndNothingElseWithoutAWarning) {
    const ProgramResult r = runProgram({"lv2ls"}, {lv2.environment()});
    EXPECT_EQ(r.status, 0);
    // Compares the whole output instead of searching it, so a second plug-in found through the
    // environment fails as surely as a missing one.
    EXPECT_EQ(r.out, std::string(lv2::kPluginUri) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LilvUtils, Lv2infoDescribesTheInstrumentWithoutAWarning) {
    const ProgramResult r = runProgram({"lv2info", lv2::kPluginUri}, {lv2.environment()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    EXPECT_NE(out.find("Name:              Veltrane"), std::string::npos);
    EXPECT_NE(out.find("Class:             Instrument Plugin"), std::string::npos);
    EXPECT_NE(out.find(std::string(lv2::kUiUri)), std::string::npos);
    EXPECT_NE(out.find("http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos);
    // The leading newline and tab tie each match to the start of a port's own entry, so the same
    // words further along a line are not counted.
    EXPECT_EQ(countOf(out, std::regex("\n\tPort [0-9]+:")), static_cast<std::size_t>(lv2::kPortCount));
    EXPECT_EQ(countOf(out, std::regex("Program [0-9]+ \\(group [0-9]+, patch [0-9]+\\)")),
              static_cast<std::size_t>(kProgramCount));
    // The effect and shape names as scale points.
    EXPECT_NE(out.find("Symbol:      EffType"), std::string::npos);
    // The value counts from 0 while the number inside the name counts from 1, so the first entry
    // of either list is 0 with a "1." label.
    EXPECT_NE(out.find("0 = \"1. Resonator\""), std::string::npos);
    EXPECT_NE(out.find("0 = \"1. Sine\""), std::string::npos);
}

}  // namespace
}  // namespace veltrane::testing
