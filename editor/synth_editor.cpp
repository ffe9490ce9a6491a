/*
 * Runs the editor window's life: open loads the images, creates the frame, builds the controls
 * from kPanelControls and only then announces the window; close undoes this in reverse. The
 * registry owns the controls, while the menu pointers kept here are plain shortcuts into it, valid
 * only while the window is open. Other threads may be inside editor calls, so close shuts them out
 * and waits before it deletes anything.
 */
#include "editor/synth_editor.h"

#include <chrono>

#include "editor/library_notice.h"
#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "resources/panel_bitmaps.h"

namespace veltrane {

SynthEditor::SynthEditor(EditorHost& plugin)
    : registry(std::make_unique<ControlRegistry>(plugin, this)), plugin_(plugin) {
    registerPanelBitmaps();
    // The bitmaps are decoded when the window first opens: a plug-in that never
    // shows its window pays nothing for them. Until then the panel's own size
    // stands for the background's.
    rect = panelSize();
}

SynthEditor::~SynthEditor() {
    // close still uses the registry and the plug-in, so it runs before the registry is released.
    if (frame || isOpen()) close();
    if (registry->images[0]) {
        registry->images[0]->forget();
        registry->images[0] = nullptr;
    }
    registry.reset();
}

// The background's size. A background that failed to load would give an empty
// window, which no window system makes: the panel's own size stands in.
kit::CRect SynthEditor::panelSize() const {
    const kit::CBitmap* background = registry->images[0];
    if (!background || background->getWidth() <= 0 || background->getHeight() <= 0)
        return {0, 0, kPanelWidth, kPanelHeight};
    return {0, 0, background->getWidth(), background->getHeight()};
}

bool SynthEditor::open(void* systemWindow) {
    if (frame || isOpen()) close();  // a second open without close starts afresh
    kit::FrameEditor::open(systemWindow);
    registerPanelBitmaps();
    for (int i = 0; i < kPanelImageCount; ++i) {
        kit::CBitmap*& slot = registry->images[static_cast<std::size_t>(i)];
        // Slot i takes resource 271 + i, so slot 1 is the knob strip, 272. This comes before the
        // frame, whose size is read from slot 0.
        if (!slot) slot = new kit::CBitmap(kPanelBackground + i);
    }
    frame = new kit::CFrame(panelSize(), systemWindow, this);
    frame->setBackground(registry->images[0]);
    // Must precede buildControls: the registry adds a control to the frame only if it knows one.
    registry->frame = frame;
    uiThread_.store(std::this_thread::get_id(), std::memory_order_release);
    // Anything left pending by an earlier window is dropped, as the new controls read the
    // plug-in's present values.
    pendingNames_.store(-1);
    pendingActions_.store(0);

    buildControls();
    showLibraryNotice();

    // Raised last, so that another thread which sees the window open finds the controls complete.
    windowOpen_.store(true, std::memory_order_release);
    plugin_.setEditorOpen(true);
    return true;
}

void SynthEditor::close() {
    // This store and the load of otherThreadCalls_ below need their default sequentially
    // consistent order. With release and acquire the load could come first and miss a call that
    // still saw the window open. close must not run inside a call counted there, or the wait would
    // not end.
    windowOpen_.store(false);
    plugin_.setEditorOpen(false);
    // Calls from other threads that got in before the window closed finish first.
    while (otherThreadCalls_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The frame must still exist here, because each control is taken out of it before being
    // deleted.
    registry->removeAllControls();
    patchMenu = nullptr;
    groupMenu = nullptr;
    sampleMenu = nullptr;
    effectMenu = nullptr;
    shapeMenu = nullptr;
    kit::FrameEditor::close();  // deletes the frame
    registry->frame = nullptr;
    // The images go last, since the frame and the notice view use the background. The emptied
    // slots make the next open load them again.
    for (kit::CBitmap*& image : registry->images) {
        if (image) image->forget();
        image = nullptr;
    }
}

// Without a sound library the multisample menu and its arrows have nothing to
// offer: they stay registered, but take no room, and the notice stands there.
void SynthEditor::showLibraryNotice() {
    const std::string notice = plugin_.libraryNotice();
    if (notice.empty()) return;
    // Needs the controls built already. An empty rectangle hides them, yet findControl still finds
    // them by tag.
    for (int tag : {kMultisample, kIncSampBtn, kDecSampBtn})
        if (kit::CControl* control = findControl(tag)) control->setViewSize({});
    // The view is not in the registry, so removeAllControls does not touch it.
    frame->addView(new LibraryNoticeView(kLibraryNoticeRect, registry->images[0], notice));
}

void SynthEditor::buildControls() {
    ControlRegistry& r = *registry;
    for (const PanelControl& row : kPanelControls) {
        // Resource 0 means no image; otherwise the id is turned back into its slot, 272 into 1.
        kit::CBitmap* image = row.bitmap ? r.images[static_cast<std::size_t>(row.bitmap - kPanelBackground)] : nullptr;
        switch (row.kind) {
            case ControlKind::kNameField:
                r.addTextEdit(row.left, row.top, row.tag, row.width, row.height, kControlGrey, kit::kBlackCColor,
                              kit::kBlackCColor, "", 0);
                break;
            case ControlKind::kKickButton: r.addKickButton(row.left, row.top, row.tag, image); break;
            case ControlKind::kOnOffButton: r.addOnOffButton(row.left, row.top, row.tag, image); break;
            case ControlKind::kKnob: r.addKnob(row.left, row.top, row.tag, image, row.frames); break;
            case ControlKind::kMenu:
                fillMenu(row.tag, r.addOptionMenu(row.left, row.top, row.tag, row.width, row.height, nullptr, nullptr));
                break;
            case ControlKind::kPatchMenu:
                patchMenu = r.addPatchMenu(row.left, row.top, row.tag, row.width, row.height, nullptr, nullptr);
                // Replaces the font that the registry's builder has set.
                if (patchMenu) patchMenu->setFont(kit::kNormalFontVerySmall);
                break;
        }
    }
}

// Fills one menu by its tag, remembers it in the matching pointer and selects the plug-in's value.
// A null menu, from a full registry, is skipped, and the pointer stays null.
void SynthEditor::fillMenu(int tag, kit::COptionMenu* menu) {
    if (!menu) return;
    switch (tag) {
        case kGroupSelect:
            groupMenu = menu;
            for (int g = 0; g < kGroupMenuBaseEntries; ++g) menu->addEntry("G" + std::to_string(g + 1));
            // The numbers come from the pack, not from the position: pack 2 adds G9 to G12.
            for (int pack = 1; pack <= 3; ++pack) {
                if (!plugin_.soundpackPresent(pack)) continue;
                for (int g = 0; g < kGroupMenuBaseEntries; ++g)
                    menu->addEntry("G" + std::to_string(pack * kGroupMenuBaseEntries + g + 1));
            }
            menu->setFont(kit::kNormalFontVerySmall);
            break;
        case kMultisample:
            sampleMenu = menu;
            for (int set = 0; set < kSampleSetEntries; ++set) {
                const bool available = plugin_.sampleSetAvailable(set);
                menu->addEntry(sampleMenuEntry(set, available, available ? plugin_.setDisplayName(set) : std::string(),
                                               available ? std::string() : plugin_.soundpackLabel(set)));
            }
            break;
        case kEffShape:
            shapeMenu = menu;
            for (const char* name : kEffectShapeNames) menu->addEntry(name);
            break;
        case kEffType:
            effectMenu = menu;
            for (const EffectChain& chain : kEffectChains) menu->addEntry(chain.name);
            break;
        default: return;
    }
    // Comes after the entries, as there is nothing to select before them.
    menu->setCurrent(menuPosition(plugin_.getParameter(tag)), true);
}

}  // namespace veltrane
