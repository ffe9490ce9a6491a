// The five menus' entries and selections, the patch menu's group names, and the
// registry's builders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editor/panel_layout.h"
#include "fake_plugin.h"

using namespace veltrane;
using editortest::FakePlugin;

namespace {

// Tests set the soundpacks, programs and parameters before opening the window, because the menus
// get their entries and selections at that moment. A changed soundpack needs a close and another
// open to show.
class Menus : public ::testing::Test {
protected:
    FakePlugin* plugin = new FakePlugin();
    void TearDown() override { delete plugin; }
    SynthEditor& editor() { return *plugin->synthEditor; }
    // The fake's default program names: names(128, 64) gives "Program 128" to "Program 191".
    static std::vector<std::string> names(int first, int count) {
        std::vector<std::string> out;
        for (int i = first; i < first + count; ++i) out.push_back("Program " + std::to_string(i));
        return out;
    }
};

TEST_F(Menus, TheGroupMenuListsTheGroupsOfTheSoundpacksPresent) {
    struct Case {
        bool pack1, pack2, pack3;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {false, false, false, {"G1", "G2", "G3", "G4"}},
        {true,
         true,
         true,
         {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8", "G9", "G10", "G11", "G12", "G13", "G14", "G15", "G16"}},
        // Soundpack 2's programs fill the next free quarter, and its labels go with them.
        {false, true, false, {"G1", "G2", "G3", "G4", "G9", "G10", "G11", "G12"}},
    };
    for (const Case& c : cases) {
        // Elements 1 to 3 stand for soundpacks 1 to 3. Element 0 stays false, and G1 to G4 are
        // listed all the same.
        plugin->present = {false, c.pack1, c.pack2, c.pack3};
        plugin->liveParams[kGroupSelect] = 2.7f;
        plugin->openWindow();
        ASSERT_NE(editor().groupMenu, nullptr);
        EXPECT_EQ(editor().groupMenu->getEntries(), c.entries);
        EXPECT_EQ(editor().groupMenu->getCurrent(), 2) << "the value, truncated";
        editor().close();
    }
}

TEST_F(Menus, TheShapeAndEffectMenusListTheEngineNamesAndShowTheirParameters) {
    // Parameter values count from 0 and labels from 1, so value 9 shows "10.SqreRF".
    plugin->liveParams[kEffShape] = 9.0f;
    plugin->liveParams[kEffType] = 132.0f;
    plugin->openWindow();
    const std::vector<std::string> shapes = {"1. Sine", "2. Rand",   "3. Sqre",   "4. Up",     "5. Down",
                                             "6. UpDn", "7. Step",   "8. SineRF", "9. RandRF", "10.SqreRF",
                                             "11.UpRF", "12.DownRF", "13.UpDnRF", "14.StepRF"};
    EXPECT_EQ(editor().shapeMenu->getEntries(), shapes);
    EXPECT_EQ(editor().shapeMenu->getCurrent(), 9);
    char text[256];
    editor().shapeMenu->getCurrent(text);
    EXPECT_STREQ(text, "10.SqreRF");

    // Stops before entry 132 is read from a shorter list.
    ASSERT_EQ(editor().effectMenu->getNbEntries(), 133);
    EXPECT_EQ(editor().effectMenu->getEntry(12), "13. Resonator+FbA2");
    EXPECT_EQ(editor().effectMenu->getEntry(132), "133. Dist+Sub+XF Fln+FbB2");
    for (int i = 0; i < 133; ++i)
        EXPECT_EQ(editor().effectMenu->getEntry(i).rfind(std::to_string(i + 1) + ".", 0), 0u) << i;
    EXPECT_EQ(editor().effectMenu->getCurrent(), 132);
}

TEST_F(Menus, TheMultisampleMenuNamesAvailableSetsAndLabelsTheOthers) {
    plugin->present = {false, false, false, false};
    // Just below 8 on purpose: cut off it is 7, while 7.95 + 0.1 = 8.05 would give 8.
    plugin->liveParams[kMultisample] = 7.95f;
    plugin->openWindow();
    const kit::COptionMenu& menu = *editor().sampleMenu;
    ASSERT_EQ(menu.getNbEntries(), 121);
    // With no pack present, sets 0 to 56 are still named; the sampled sets 57, 72 and 120 each
    // show the soundpack they need.
    EXPECT_EQ(menu.getEntry(0), "1. Set 0");
    EXPECT_EQ(menu.getEntry(56), "57. Set 56");
    EXPECT_EQ(menu.getEntry(57), "58. In Soundpack 1");
    EXPECT_EQ(menu.getEntry(72), "73. In Soundpack 2");
    EXPECT_EQ(menu.getEntry(120), "121. In Soundpack 3");
    EXPECT_EQ(menu.getCurrent(), 7) << "the menu truncates; only the load adds 0.1";
    editor().close();

    // Only the sets of soundpack 1 gain names; set 72 keeps its label.
    plugin->present = {false, true, false, false};
    plugin->openWindow();
    EXPECT_EQ(editor().sampleMenu->getEntry(57), "58. Set 57");
    EXPECT_EQ(editor().sampleMenu->getEntry(72), "73. In Soundpack 2");
}

TEST_F(Menus, APositionOutsideAMenuSelectsNothingNew) {
    plugin->liveParams[kEffType] = 5.0f;
    plugin->openWindow();
    // One past the last entry, a negative value, one far beyond the range of int, and NaN, which
    // compares false with everything. Converting the last two to int is undefined, so the range
    // must be tested on the float.
    for (float bad : {133.0f, -3.0f, 1e30f, std::nanf("")}) {
        plugin->setParameter(kEffType, bad);
        EXPECT_EQ(editor().effectMenu->getCurrent(), 5) << bad;
    }
}

TEST_F(Menus, ThePatchMenuListsTheCurrentProgramsGroup) {
    // 130 = 2 * 64 + 2: group 2, slot 2.
    plugin->setCurrentProgram(130);
    plugin->openWindow();
    PatchMenu& menu = *editor().patchMenu;
    EXPECT_EQ(menu.getEntries(), names(128, 64));
    EXPECT_EQ(menu.getCurrent(), 2);
    EXPECT_EQ(menu.listedGroup(), 2);

    // Refilling the list for another group must keep the chosen slot, 10 here, while the names
    // move on to 192 and up.
    menu.setCurrent(10);
    menu.loadGroupNames(3);
    EXPECT_EQ(menu.getEntries(), names(192, 64));
    EXPECT_EQ(menu.getCurrent(), 10);
    EXPECT_EQ(menu.listedGroup(), 3);
}

TEST_F(Menus, AProgramNameFillingAllTwentyFourBytesShowsWhole) {
    // All 24 bytes hold letters, so the reader must stop at the field's size and not look for a
    // zero byte.
    std::memcpy(plugin->programs[1].name, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);  // no terminator
    std::memcpy(&plugin->programs[1].params[0], "ZZZZ", 4);  // what follows the field is not read as text
    plugin->openWindow();
    EXPECT_EQ(editor().patchMenu->getEntry(1), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST(Registry, BuildersSizeControlsFromTheirImagesAndStopAtTheLimit) {
    FakePlugin plugin;
    plugin.liveParams[kAttack] = 0.75f;
    kit::PixelBuffer strip(10, 40);  // four faces of 10 x 10
    // The test holds one reference of its own from here to forget() at the end, which keeps the
    // image alive while controls come and go.
    auto* image = new kit::CBitmap(strip);
    ControlRegistry registry(plugin, nullptr);
    kit::CAnimKnob* knob = registry.addKnob(5, 6, kAttack, image, 4);
    ASSERT_NE(knob, nullptr);
    // The image's width and a quarter of its height, for four faces: 10 x 10 placed at (5, 6).
    EXPECT_EQ(knob->getViewSize(), kit::CRect(5, 6, 15, 16));
    EXPECT_EQ(knob->getHeightOfOneImage(), 10);
    EXPECT_EQ(knob->getValue(), 0.75f);
    kit::CKickButton* button = registry.addKickButton(1, 2, kManual, image);
    // A kick button has two faces, so 40 / 2 = 20 rows from y = 2 end at 22.
    EXPECT_EQ(button->getViewSize(), kit::CRect(1, 2, 11, 22)) << "half the image's height";
    kit::COnOffButton* learn = registry.addOnOffButton(0, 0, kLearn, nullptr);
    EXPECT_TRUE(learn->getViewSize().isEmpty()) << "a missing image gives an empty control";
    kit::CTextEdit* field =
        registry.addTextEdit(0, 0, kPatchName, 30, 10, kControlGrey, kit::kBlackCColor, kit::kBlackCColor, "x", 1);
    EXPECT_EQ(field->getFont(), kit::kNormalFontSmall);
    EXPECT_EQ(field->getText(), "x");
    EXPECT_EQ(registry.count(), 4);
    EXPECT_EQ(registry.findControl(kLearn), learn);
    EXPECT_EQ(registry.findControl(kVol), nullptr);

    // Four controls exist already, so the loop adds 1020 to reach 1024.
    while (registry.count() < ControlRegistry::kMaxControls)
        ASSERT_NE(registry.addKickButton(0, 0, 60, image), nullptr);
    EXPECT_EQ(registry.addKickButton(0, 0, 61, image), nullptr) << "the list holds 1024 controls";
    EXPECT_EQ(registry.count(), ControlRegistry::kMaxControls);
    // The test's own reference plus 1022 controls: the knob, the first button and the loop's 1020.
    // The Learn button has no image and the text field was given none.
    EXPECT_EQ(image->getNbReference(), 1 + 1022);
    registry.removeAllControls();
    EXPECT_EQ(image->getNbReference(), 1) << "deleting a control releases its image";
    // Gives up the last reference, after the registry has let go of its own.
    image->forget();
}

}  // namespace
