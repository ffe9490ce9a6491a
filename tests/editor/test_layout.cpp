// The window offscreen: its size, the 53 controls in creation order, the images,
// the lifecycle, and what the knobs draw.

#include <gtest/gtest.h>

#include <set>

#include "editor/panel_layout.h"
#include "fake_plugin.h"

using namespace veltrane;
using editortest::FakePlugin;

namespace {

// The control classes that the tests tell apart. Patch is separate from Menu although a PatchMenu
// is also a COptionMenu.
enum class Kind { Field, Kick, OnOff, Knob, Menu, Patch };

// One control as a row of numbers, in pixels from the window's top left corner, with a size
// instead of a right and bottom edge. A row's position in the table is also the control's index in
// the frame and in the registry, so the order of rows matters.
struct Expected {
    int tag;
    Kind kind;
    int left, top, width, height;
};

// The panel as the layout describes it, one row per control in creation order.
const Expected kLayout[] = {
    {3, Kind::Field, 27, 21, 86, 14},   {2, Kind::Kick, 118, 18, 19, 19},   {0, Kind::Patch, 176, 21, 109, 12},
    {1, Kind::Menu, 147, 21, 16, 12},   {6, Kind::Kick, 391, 18, 29, 19},   {7, Kind::Kick, 327, 18, 29, 19},
    {4, Kind::Kick, 422, 18, 29, 19},   {5, Kind::Kick, 358, 18, 29, 19},   {8, Kind::Kick, 525, 18, 29, 19},
    {43, Kind::OnOff, 455, 18, 29, 19}, {44, Kind::Kick, 490, 18, 29, 19},  {9, Kind::Menu, 78, 103, 101, 11},
    {10, Kind::Knob, 219, 246, 22, 22}, {11, Kind::Knob, 292, 274, 22, 22}, {12, Kind::Knob, 365, 303, 22, 22},
    {13, Kind::Knob, 438, 316, 22, 22}, {14, Kind::Knob, 508, 316, 22, 22}, {15, Kind::Knob, 77, 165, 22, 22},
    {16, Kind::Knob, 89, 209, 22, 22},  {17, Kind::Knob, 207, 197, 22, 22}, {18, Kind::Knob, 280, 225, 22, 22},
    {19, Kind::Knob, 353, 254, 22, 22}, {20, Kind::Knob, 425, 269, 22, 22}, {22, Kind::Knob, 496, 268, 22, 22},
    {21, Kind::Knob, 100, 250, 22, 22}, {23, Kind::Knob, 330, 117, 22, 22}, {24, Kind::Knob, 343, 170, 22, 22},
    {25, Kind::Knob, 509, 134, 22, 22}, {26, Kind::Knob, 522, 184, 22, 22}, {28, Kind::Knob, 318, 369, 22, 22},
    {29, Kind::Knob, 446, 387, 22, 22}, {30, Kind::Knob, 508, 386, 22, 22}, {31, Kind::Knob, 382, 380, 22, 22},
    {32, Kind::Menu, 493, 445, 52, 10}, {33, Kind::Knob, 252, 347, 22, 22}, {27, Kind::Menu, 266, 445, 139, 10},
    {34, Kind::Knob, 423, 143, 22, 22}, {35, Kind::Knob, 435, 194, 22, 22}, {36, Kind::Knob, 75, 327, 22, 22},
    {37, Kind::Knob, 86, 369, 22, 22},  {38, Kind::Knob, 98, 410, 22, 22},  {39, Kind::Knob, 155, 327, 22, 22},
    {40, Kind::Knob, 166, 369, 22, 22}, {41, Kind::Knob, 177, 410, 22, 22}, {42, Kind::Knob, 29, 65, 20, 20},
    {45, Kind::Kick, 305, 18, 16, 19},  {46, Kind::Kick, 290, 18, 15, 19},  {47, Kind::Kick, 195, 100, 14, 18},
    {48, Kind::Kick, 183, 100, 12, 18}, {49, Kind::Kick, 423, 442, 14, 18}, {50, Kind::Kick, 411, 442, 12, 18},
    {51, Kind::Kick, 550, 442, 12, 18}, {52, Kind::Kick, 562, 442, 11, 18},
};

// Tries the classes one after another. PatchMenu has to come before COptionMenu, which it derives
// from, or the patch menu would be taken for a plain menu. Whatever matches no class counts as a
// kick button, so a control of a new class needs a line of its own here.
Kind kindOf(kit::CView* view) {
    if (dynamic_cast<PatchMenu*>(view)) return Kind::Patch;
    if (dynamic_cast<kit::COptionMenu*>(view)) return Kind::Menu;
    if (dynamic_cast<kit::CTextEdit*>(view)) return Kind::Field;
    if (dynamic_cast<kit::CAnimKnob*>(view)) return Kind::Knob;
    if (dynamic_cast<kit::COnOffButton*>(view)) return Kind::OnOff;
    return Kind::Kick;
}

// The window is left closed by the fixture, so a test can set parameters first or look at the
// state before the first open.
class Layout : public ::testing::Test {
protected:
    FakePlugin* plugin = new FakePlugin();  // owns the editor
    void TearDown() override { delete plugin; }
    SynthEditor& editor() { return *plugin->synthEditor; }
};

TEST_F(Layout, TheWindowIs600By470BeforeTheFirstOpen) {
    // openWindow() is never called in this test, so the size has to be filled in when the editor
    // is constructed.
    const kit::CRect& r = plugin->synthEditor->getRect();
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 470);
    EXPECT_EQ(r.right, 600);
}

TEST_F(Layout, OpenBuildsTheFiftyThreeControlsInOrderAtTheirPlaces) {
    plugin->openWindow();
    kit::CFrame* frame = editor().getFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getViewSize(), kit::CRect(0, 0, 600, 470));
    // Both counts are asserted, because the loop below uses the same index in the frame and in the
    // registry.
    ASSERT_EQ(frame->getNbViews(), 53);
    ASSERT_EQ(editor().registry->count(), 53);
    std::set<int> tags;
    for (int i = 0; i < 53; ++i) {
        const Expected& e = kLayout[i];
        auto* control = dynamic_cast<kit::CControl*>(frame->getView(i));
        // The pointer is null when the view is not a control; stopping here protects the calls
        // that follow.
        ASSERT_NE(control, nullptr) << "view " << i;
        EXPECT_EQ(control, editor().registry->control(i)) << "the registry keeps the frame's order";
        EXPECT_EQ(control->getTag(), e.tag) << "row " << i + 1;
        EXPECT_EQ(kindOf(control), e.kind) << "tag " << e.tag;
        // fromSize turns the row into edges: the first row, 27, 21, 86, 14, covers x from 27 to
        // 113 and y from 21 to 35.
        EXPECT_EQ(control->getViewSize(), kit::CRect::fromSize(e.left, e.top, e.width, e.height)) << "tag " << e.tag;
        EXPECT_EQ(control->getListener(), &editor()) << "tag " << e.tag;
        tags.insert(control->getTag());
    }
    // 53 different tags with 0 as the lowest and 52 as the highest leave no room for a gap or a
    // repeat, so each parameter on the panel has exactly one control.
    EXPECT_EQ(tags.size(), 53u);
    EXPECT_EQ(*tags.begin(), 0);
    EXPECT_EQ(*tags.rbegin(), 52);
    EXPECT_TRUE(plugin->editorOpen);
}

TEST_F(Layout, EveryImageIsLoadedAtItsSizeWhileOpen) {
    // The resource number and full pixel size of one image. For knobs and buttons this is the
    // whole strip, with the faces stacked from top to bottom.
    struct Image {
        int id, width, height;
    };
    // In the order of registry->images. Heights are whole strips: 1474 is 67 knob faces of 22,
    // 1600 is 80 volume faces of 20, and 38 is two button faces of 19, which is the height such
    // buttons have in kLayout.
    const Image kImages[] = {
        {271, 600, 470}, {272, 22, 1474}, {273, 20, 1600}, {274, 29, 38}, {275, 29, 38}, {276, 29, 38}, {277, 29, 38},
        {278, 19, 38},   {279, 29, 38},   {280, 29, 38},   {281, 29, 38}, {282, 16, 38}, {283, 15, 38}, {284, 14, 36},
        {285, 12, 36},   {286, 14, 36},   {287, 12, 36},   {288, 11, 36}, {289, 12, 36},
    };
    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_EQ(editor().registry->images[i], nullptr) << "decoded at the first open";
    plugin->openWindow();
    for (std::size_t i = 0; i < 19; ++i) {
        const kit::CBitmap* image = editor().registry->images[i];
        // Stops the test before a null image is read.
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(image->getResourceId(), kImages[i].id);
        EXPECT_EQ(image->getWidth(), kImages[i].width) << kImages[i].id;
        EXPECT_EQ(image->getHeight(), kImages[i].height) << kImages[i].id;
    }
    // The same object, not a copy: the frame draws the panel from the registry's first image.
    EXPECT_EQ(editor().getFrame()->getBackground(), editor().registry->images[0]);
}

TEST_F(Layout, ControlsStartFromThePluginsValues) {
    // Written before the window opens, because the controls take their starting values from the
    // plug-in as they are built.
    plugin->liveParams[kCutoff] = 0.3f;
    plugin->liveParams[kLearn] = 1.0f;
    plugin->liveParams[kEffType] = 12.0f;
    plugin->openWindow();
    auto* knob = dynamic_cast<kit::CAnimKnob*>(editor().findControl(kCutoff));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getValue(), 0.3f);
    // The default is separate from the current 0.3; it is the value a Control-click sets.
    EXPECT_EQ(knob->getDefaultValue(), 0.5f);
    // 67 faces of 22 pixels make up the strip's 1474, so the faces divide it without a remainder.
    EXPECT_EQ(knob->getNumSubPixmaps(), 67);
    EXPECT_EQ(knob->getHeightOfOneImage(), 22);
    auto* volume = dynamic_cast<kit::CAnimKnob*>(editor().findControl(kVol));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getNumSubPixmaps(), 80);
    EXPECT_EQ(volume->getHeightOfOneImage(), 20);
    EXPECT_EQ(editor().findControl(kLearn)->getValue(), 1.0f);
    EXPECT_EQ(editor().findControl(kLearn)->getDefaultValue(), 0.0f);
    // This button was given no value above, so it starts released.
    EXPECT_EQ(editor().findControl(kIncPatchBtn)->getValue(), 0.0f);

    auto* field = dynamic_cast<kit::CTextEdit*>(editor().findControl(kPatchName));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "");
    // The extra parentheses are needed: without them the preprocessor would split the braced
    // colour at its commas into several macro arguments.
    EXPECT_EQ(field->getFontColor(), (kit::CColor{134, 134, 134, 0}));
    EXPECT_EQ(field->getBackColor(), kit::kBlackCColor);
    EXPECT_EQ(field->getFrameColor(), kit::kBlackCColor);
    EXPECT_EQ(field->getFont(), kit::kNormalFontSmaller);
    EXPECT_EQ(field->getHoriAlign(), kit::kCenterText);

    struct MenuFont {
        int tag;
        kit::CFontId font;
    };
    // The two program menus, tags 0 and 1, use a smaller font than the three others.
    for (MenuFont m : {MenuFont{0, kit::kNormalFontVerySmall}, MenuFont{1, kit::kNormalFontVerySmall},
                       MenuFont{9, kit::kNormalFontSmaller}, MenuFont{27, kit::kNormalFontSmaller},
                       MenuFont{32, kit::kNormalFontSmaller}}) {
        auto* menu = dynamic_cast<kit::COptionMenu*>(editor().findControl(m.tag));
        ASSERT_NE(menu, nullptr) << m.tag;
        EXPECT_EQ(menu->getFont(), m.font) << m.tag;
        EXPECT_EQ(menu->getFontColor(), (kit::CColor{134, 134, 134, 0})) << m.tag;
    }
    EXPECT_EQ(editor().effectMenu->getCurrent(), 12);
}

TEST_F(Layout, FindControlAnswersOnlyForTheTagsOfThePanel) {
    plugin->openWindow();
    // One past the highest tag, and then one below the lowest.
    EXPECT_EQ(editor().findControl(53), nullptr);
    EXPECT_EQ(editor().findControl(-1), nullptr);
    EXPECT_NE(dynamic_cast<PatchMenu*>(editor().findControl(0)), nullptr);
    // The editor's menu pointers and the lookup by tag must lead to the same objects, since the
    // editor uses both.
    EXPECT_EQ(editor().findControl(0), editor().patchMenu);
    EXPECT_EQ(editor().findControl(1), editor().groupMenu);
    EXPECT_EQ(editor().findControl(9), editor().sampleMenu);
    EXPECT_EQ(editor().findControl(27), editor().effectMenu);
    EXPECT_EQ(editor().findControl(32), editor().shapeMenu);
    // Clearing the registry also takes the views out of the frame, and from then on no tag may
    // find a control.
    editor().registry->removeAllControls();
    EXPECT_EQ(editor().registry->count(), 0);
    EXPECT_EQ(editor().getFrame()->getNbViews(), 0);
    for (int tag = 0; tag < 53; ++tag) EXPECT_EQ(editor().findControl(tag), nullptr) << tag;
}

TEST_F(Layout, OpenCloseAndOpenAgainRebuildsEverythingAndReleasesEveryImage) {
    // The count covers all bitmaps in the process, so the test compares with this starting value
    // instead of zero.
    const int before = kit::CBitmap::liveCount();  // none of the editor's: it decodes them at open
    plugin->openWindow();
    plugin->idle();
    // A copy, so that it survives the close and can be compared with the second window.
    const kit::PixelBuffer first = plugin->window()->screen();
    ASSERT_EQ(first.width(), 600);
    EXPECT_EQ(kit::CBitmap::liveCount(), before + 19);

    editor().close();
    // close() has to drop the frame, the controls and the images, and tell the plug-in that its
    // editor is gone; each is checked in turn.
    EXPECT_EQ(editor().getFrame(), nullptr);
    EXPECT_FALSE(plugin->editorOpen);
    EXPECT_EQ(editor().registry->count(), 0);
    EXPECT_EQ(kit::CBitmap::liveCount(), before) << "close releases the background too";
    for (kit::CBitmap* image : editor().registry->images) EXPECT_EQ(image, nullptr);
    editor().close();                      // twice is harmless
    editor().setParameter(kCutoff, 0.7f);  // and so is a parameter while closed

    plugin->openWindow();
    plugin->idle();
    EXPECT_EQ(kit::CBitmap::liveCount(), before + 19);
    EXPECT_EQ(editor().registry->count(), 53);
    for (int i = 0; i < 53; ++i) EXPECT_EQ(editor().registry->control(i)->getTag(), kLayout[i].tag);
    // The 0.7 above went to the closed editor alone, not to the plug-in. The rebuilt knob reads
    // the plug-in's unchanged value, so both windows match pixel for pixel.
    EXPECT_EQ(plugin->window()->screen(), first);

    // An open without a close in between starts afresh instead of doubling up.
    plugin->openWindow();
    // If the second open kept the old contents there would be 106 controls here, and 38 images on
    // the next line.
    EXPECT_EQ(editor().registry->count(), 53);
    EXPECT_EQ(kit::CBitmap::liveCount(), before + 19);
}

// The knob shows the film strip's frame its value selects, over the panel.
TEST_F(Layout, AKnobsDrawnFaceFollowsItsValue) {
    plugin->openWindow();
    plugin->idle();
    const kit::CRect knob = editor().findControl(kCutoff)->getViewSize();
    // References into the registry, valid only as long as the window stays open.
    const kit::CBitmap& panel = *editor().registry->images[0];
    const kit::CBitmap& strip = *editor().registry->images[1];
    // Builds the picture the knob should show. The piece of panel beneath it is copied first, then
    // the face is blended over it, so the panel shows through wherever the face is transparent.
    // Faces are 22 pixels high, so face 20 starts at row 440 of the strip.
    auto faceOver = [&](int face) {
        kit::PixelBuffer expected(knob.width(), knob.height());
        const kit::CRect all = expected.bounds();
        expected.copy(panel.pixels(), knob.topLeft(), all, all);
        expected.blend(strip.pixels(), {0, face * 22}, all, all);
        return expected;
    };
    // Cuts the knob's rectangle out of the window, giving a buffer of the same size as faceOver's
    // so the two can be compared directly.
    auto shown = [&] {
        kit::PixelBuffer out(knob.width(), knob.height());
        out.copy(plugin->window()->screen(), knob.topLeft(), out.bounds(), out.bounds());
        return out;
    };
    // The cutoff starts at 0 in a new fake plug-in, which selects the first face.
    EXPECT_EQ(shown(), faceOver(0));
    ASSERT_NE(faceOver(0), faceOver(20)) << "the strip's faces must differ for this test to mean anything";

    // 0.3 * 66 = 19.8, so the face is found by rounding to 20; cutting off the fraction would give
    // 19.
    plugin->setParameter(kCutoff, 0.3f);  // 0.3 of 66 steps: face 20
    EXPECT_EQ(shown(), faceOver(0)) << "shown at the next idle, not before";
    plugin->idle();
    EXPECT_EQ(shown(), faceOver(20));
    plugin->setParameter(kCutoff, 1.0f);
    plugin->idle();
    // The strip has 67 faces numbered from 0, so the full value selects face 66 and not 67.
    EXPECT_EQ(shown(), faceOver(66));
}

}  // namespace
