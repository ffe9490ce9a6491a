// The five whole-number parameters as a host sees them through the built
// plug-in: 0..1 over their range, read back by rounding, named in the display,
// and whole numbers in the program record the chunks carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"

namespace veltrane {
namespace {

using testing::InstallFixture;

struct Choice {
    VstInt32 index;
    int highest;
    int middle;               // a number inside the range
    const char* middleShown;  // its display
    const char* highestShown;
};

// Set 1 of the fixture's catalogue is "SineB"; set 120 has no entry, so its number
// stands; displays are eight characters.
const Choice kChoices[] = {
    {kPatchSelect, 63, 5, "5", "63"},          {kGroupSelect, 15, 7, "7", "15"},
    {kMultisample, 120, 1, "SineB", "120"},    {kEffType, 132, 12, "13. Reso", "133. Dis"},
    {kEffShape, 13, 6, "7. Step", "14.StepR"},
};

class HostParameters : public ::testing::Test {
protected:
    void SetUp() override {
        install.writeLibrary();
        std::string error;
        plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->start(44100.0f, 512);
    }

    // What the current program's record holds for the parameter.
    float stored(VstInt32 index) {
        const std::vector<char> record = plugin->getChunk(true);
        EXPECT_EQ(record.size(), 204u);
        float value = -1.0f;
        if (record.size() == 204u) std::memcpy(&value, record.data() + 24 + 4 * index, sizeof value);
        return value;
    }

    InstallFixture install;
    std::unique_ptr<HostedPlugin> plugin;
};

TEST_F(HostParameters, EachChoiceIsItsNumberOverTheHighestAndStoredWhole) {
    for (const Choice& c : kChoices) {
        const float h = static_cast<float>(c.highest);
        struct Edge {
            float host;
            int number;
        };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const Edge edges[] = {
            {0.0f, 0},
            {1.0f, c.highest},
            {static_cast<float>(c.middle) / h, c.middle},
            {(static_cast<float>(c.middle) + 0.4f) / h, c.middle},      // rounds down
            {(static_cast<float>(c.middle) + 0.6f) / h, c.middle + 1},  // rounds up
            {-0.5f, 0},
            {2.0f, c.highest},
            {nan, 0},
        };
        for (const Edge& e : edges) {
            plugin->setParameter(c.index, e.host);
            EXPECT_EQ(stored(c.index), static_cast<float>(e.number)) << c.index << " from " << e.host;
            EXPECT_EQ(plugin->getParameter(c.index), static_cast<float>(e.number) / h) << c.index << " from " << e.host;
        }
        plugin->setParameter(c.index, static_cast<float>(c.middle) / h);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.middleShown) << c.index;
        plugin->setParameter(c.index, 1.0f);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.highestShown) << c.index;
    }
}

TEST_F(HostParameters, AStoredWholeNumberReadsAsItsShare) {
    // A program chunk as every existing file holds it: the whole numbers themselves.
    std::vector<char> record = plugin->getChunk(true);
    ASSERT_EQ(record.size(), 204u);
    for (const Choice& c : kChoices) {
        const float number = static_cast<float>(c.middle);
        std::memcpy(record.data() + 24 + 4 * c.index, &number, sizeof number);
    }
    ASSERT_EQ(plugin->setChunk(record, true), 204);
    // A program's selection applies 9..44; the two menu positions stay in the record.
    for (const Choice& c : kChoices) {
        if (c.index < kMultisample) continue;
        EXPECT_EQ(plugin->getParameter(c.index), static_cast<float>(c.middle) / static_cast<float>(c.highest))
            << c.index;
    }
    EXPECT_EQ(plugin->getChunk(true), record) << "the record reads back byte for byte";
}

TEST_F(HostParameters, TheOtherParametersPassUnchanged) {
    for (VstInt32 index : {kCutoff, kAttack, kVol}) {
        plugin->setParameter(index, 0.3f);
        EXPECT_EQ(plugin->getParameter(index), 0.3f) << index;
        EXPECT_EQ(stored(index), 0.3f) << index;
    }
}

}  // namespace
}  // namespace veltrane
