#pragma once

#include <string>
#include <vector>

namespace veltrane::manual {

// A plate of the panel and the titles drawn on it (one entry per drawn line;
// empty for the plates that carry no title).
struct PanelSection {
    const char* name;                 // how the manual names it
    std::vector<const char*> titles;  // as drawn in the panel artwork
};

// One control as a musician meets it: where it is, the words printed at it, and
// what it does. The tag is its parameter index; the kind, position and image
// come from the editor's layout table.
struct ControlCaption {
    int tag;
    int section;          // index into panelSections()
    const char* caption;  // drawn at the control (above or below it), "" for none
    const char* face;     // the word on a button's face, "" for none
    const char* label;    // how the manual names the control
    const char* role;     // one sentence: what it does
};

const std::vector<PanelSection>& panelSections();

// Every control of the panel once, in reading order within each section.
const std::vector<ControlCaption>& controlCaptions();

// The caption row of a tag; nullptr for a tag that has none.
const ControlCaption* captionOf(int tag);

// "knob", "button", "switch", "menu" or "text field", from the editor's layout.
std::string controlKindName(int tag);

// Problems that make the captions disagree with the editor's layout: a tag of
// the layout without a caption row, a row for a tag that is not on the panel, a
// tag twice. Empty when they agree.
std::vector<std::string> captionProblems();

}  // namespace veltrane::manual
