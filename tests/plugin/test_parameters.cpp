/*
 * Checks the parameter table and how values and texts travel between host, programs and editor.
 * Setting a stored index changes the current program and the live copy together, and selecting a
 * program passes parameters 9 to 44 on to the attached view. The text checks go through the host
 * interface with a marked buffer, which tells an empty text from no write at all.
 */
#include <cstring>
#include <string>
#include <vector>

#include "plugin/parameter_table.h"
#include "editor/synth_editor.h"
#include "plugin/instrument_view.h"
#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

TEST(ParameterTable, RowsStandAtTheirIndex) {
    for (int i = 0; i < kParamCount; ++i) {
        const ParameterInfo& row = kParameterTable[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.index, i);
        // Rows 0 to 44 have a slot in each program and rows 45 to 52 have none; of the stored
        // ones, 0 to 8 are not applied when a program is selected.
        EXPECT_EQ(row.stored, i < kProgramParamCount) << i;
        EXPECT_EQ(row.applied, i >= kMultisample && i < kProgramParamCount) << i;
        EXPECT_LT(std::strlen(row.name), kParamNameBytes) << "fits the host buffer whole: " << row.name;
        EXPECT_LT(std::strlen(row.label), kParamLabelBytes) << row.label;
    }
}

class Parameters : public PluginFixture {
protected:
    // Calls one text operation into a buffer full of 'x'; answers what it wrote
    // and how many bytes it touched.
    template <typename Op>
    std::pair<std::string, std::size_t> text(Op op) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        op(buffer);
        // Counts back over the bytes that are still 'x': "value" with its terminator gives 6. The
        // terminator also keeps a text that itself ends in x from being counted short.
        std::size_t touched = sizeof buffer;
        while (touched > 0 && buffer[touched - 1] == 'x') --touched;
        // An empty text still writes its terminator and gives 1, so zero means the call left the
        // buffer alone.
        if (touched == 0) return {"(untouched)", 0};
        return {std::string(buffer, strnlen(buffer, sizeof buffer)), touched};
    }
    std::string name(VstInt32 i) {
        return text([&](char* b) { host->getParameterName(i, b); }).first;
    }
    std::string label(VstInt32 i) {
        return text([&](char* b) { host->getParameterLabel(i, b); }).first;
    }
    std::string display(VstInt32 i) {
        return text([&](char* b) { host->getParameterDisplay(i, b); }).first;
    }
};

TEST_F(Parameters, StoredInTheCurrentProgramAndTheLiveCopy) {
    plugin->setProgram(40);
    plugin->setParameter(kUpdate, 1.0f);
    EXPECT_EQ(plugin->programs()[40].params[kUpdate], 1.0f);
    EXPECT_EQ(internals(*plugin).liveParams[kUpdate], 1.0f);
    EXPECT_EQ(plugin->getParameter(kUpdate), 1.0f);
    EXPECT_EQ(plugin->programs()[0].params[kUpdate], 0.0f) << "only the current program";
}

TEST_F(Parameters, IndicesOutsideTheProgramChangeNothing) {
    // A full copy, so the memcmp below also catches a changed name or a change in a program that
    // is not selected.
    const std::vector<ProgramRecord> programsBefore(plugin->programs().begin(), plugin->programs().end());
    const auto liveBefore = internals(*plugin).liveParams;
    // The two buttons have a table row but no slot in a program; the other three indices lie
    // outside the table.
    const VstInt32 indices[] = {kIncPatchBtn, kDecShapeBtn, -1, 53, 1 << 20};
    for (VstInt32 index : indices) {
        plugin->setParameter(index, 1.0f);
        EXPECT_EQ(plugin->getParameter(index), 0.0f) << index;
    }
    EXPECT_EQ(std::memcmp(programsBefore.data(), plugin->programs().data(), kProgramCount * sizeof(ProgramRecord)), 0);
    EXPECT_EQ(internals(*plugin).liveParams, liveBefore);
}

TEST_F(Parameters, Names) {
    struct Case {
        VstInt32 index;
        const char* expected;
    };
    const Case cases[] = {{0, "PatchSlct"},    {9, "Multisample"},  {44, "Update"},
                          {52, "DecSHapeBtn"}, {53, "(untouched)"}, {-1, "(untouched)"}};
    for (const Case& c : cases) EXPECT_EQ(name(c.index), c.expected) << c.index;
}

TEST_F(Parameters, Labels) {
    struct Case {
        VstInt32 index;
        const char* expected;
    };
    // Labels have a fallback that names lack: 60 is past the table and still gives "value", while
    // a negative index writes nothing.
    const Case cases[] = {{0, "PatchSelct"}, {3, "PatchName "}, {6, "OpenBank  "}, {7, "SaveBank  "},
                          {8, "value"},      {52, "value"},     {60, "value"},     {-1, "(untouched)"}};
    for (const Case& c : cases) EXPECT_EQ(label(c.index), c.expected) << c.index;
}

TEST_F(Parameters, DisplaysAreEightCharacters) {
    plugin->setParameter(kAttack, 0.5f);
    plugin->setParameter(kEffType, 12.0f);
    // The float nearest 0.7 is just below it, so "0.699999" shows that the digits are cut at eight
    // characters; rounding to six decimals would give "0.700000".
    plugin->setParameter(kVol, 0.7f);
    struct Case {
        VstInt32 index;
        const char* expected;
    };
    // A whole-number parameter names what it holds: effect type 12 is "13. Resonator+FbA2".
    const Case cases[] = {{kAttack, "0.500000"}, {kEffType, "13. Reso"}, {kVol, "0.699999"}, {kDecay, "0.000000"},
                          {45, "(untouched)"},   {50, "(untouched)"},    {-1, "(untouched)"}};
    for (const Case& c : cases) EXPECT_EQ(display(c.index), c.expected) << c.index;
}

TEST_F(Parameters, TextsStayWithinTheirBounds) {
    // Seven digits before the point leave room for no decimals in eight characters, so this text
    // has to be cut.
    plugin->setParameter(kAttack, 1234567.0f);
    for (VstInt32 i = -1; i <= kParamCount; ++i) {
        EXPECT_LE(text([&](char* b) { host->getParameterName(i, b); }).second, kParamNameBytes) << i;
        EXPECT_LE(text([&](char* b) { host->getParameterLabel(i, b); }).second, kParamLabelBytes) << i;
        EXPECT_LE(text([&](char* b) { host->getParameterDisplay(i, b); }).second,
                  static_cast<std::size_t>(kParamDisplayChars) + 1)
            << i;
    }
}

// The editor side of the instrument, recording what reaches it.
class ListeningView : public InstrumentView {
public:
    void setParameter(int index, float value) override { heard.push_back({index, value}); }
    void postUpdate() override { ++updates; }
    void followProgram(int) override {}
    std::vector<std::pair<VstInt32, float>> heard;
    int updates = 0;
};

TEST(ViewParameters, TheEditorHearsEveryIndexAfterTheStore) {
    Vst2Plugin front(quietHost);
    EXPECT_TRUE(front.getAeffect()->flags & effFlagsHasEditor);
    SynthPlugin& plugin = front.instrument();
    ListeningView view;
    plugin.attachView(&view);
    // 12 and 44 are stored, 45 and 52 have only a table row and 53 has none, yet the view must
    // hear all five.
    const VstInt32 indices[] = {12, 44, 45, 52, 53};
    for (VstInt32 index : indices) plugin.setParameter(index, 0.75f);
    const std::vector<std::pair<VstInt32, float>> expected = {
        {12, 0.75f}, {44, 0.75f}, {45, 0.75f}, {52, 0.75f}, {53, 0.75f}};
    EXPECT_EQ(view.heard, expected);
    EXPECT_EQ(view.updates, 2) << "postUpdate only for the stored indices";
    EXPECT_EQ(internals(plugin).liveParams[12], 0.75f);
    // The view is declared after front and is destroyed first, so the editor goes back in before
    // the plug-in is left with a pointer to a dead object.
    plugin.attachView(front.synthEditor());
}

TEST(ViewParameters, ProgramSelectionReachesTheEditorForParameters9To44) {
    SynthPlugin plugin;
    ListeningView view;
    plugin.attachView(&view);
    plugin.setProgram(2);
    // Parameters 9 to 44 make 44 - 9 + 1 = 36 calls.
    ASSERT_EQ(view.heard.size(), 36u);
    for (std::size_t i = 0; i < view.heard.size(); ++i)
        EXPECT_EQ(view.heard[i].first, static_cast<VstInt32>(kMultisample + i)) << "ascending order";
}

}  // namespace
}  // namespace veltrane::testing
