#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/control.h"

namespace kit {

// A list of text entries with one selected, shown as the selected entry's text. A
// left click opens a popup list below the control (through the frame's window);
// choosing an entry there sets the selection and the value to the entry's 0-based
// position and reports it. Positions are 0-based; the kit has no separator
// entries, so the countSeparator arguments change nothing and are kept for callers
// written against kits that have them.
// Threads: setCurrent and getCurrent (without text) may be called from any thread
// while nobody changes the entries; changing the entries, getting texts, drawing
// and events belong to the UI thread.
class COptionMenu : public CParamDisplay {
public:
    static constexpr int kMaxEntries = 1024;
    static constexpr std::size_t kMaxEntryLength = 255;

    COptionMenu(const CRect& size, CControlListener* listener, int tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, int style = 0);
    ~COptionMenu() override;

    // index -1 (or any position outside the list) appends; a position inside the
    // list inserts before it and moves the selection forward when it is at or after
    // that position. The first entry of an empty list becomes the selection. Texts
    // are cut to kMaxEntryLength bytes. False when the list is full.
    bool addEntry(std::string_view text, int index = -1);
    // Out of range: false, nothing changes. Moves the selection back one when it is
    // at or after the removed position (never below 0 while entries remain), and to
    // -1 when the list becomes empty.
    bool removeEntry(int index);
    bool removeAllEntry();
    int getNbEntries() const { return static_cast<int>(entries_.size()); }

    // The selection, -1 when there is none; text (kMaxEntryLength + 1 bytes) gets
    // its entry's text, or "" when there is none.
    int getCurrent(char* text = nullptr, bool countSeparator = true) const;
    // Ignores positions outside the list; always marks the menu for redrawing.
    bool setCurrent(int index, bool countSeparator = true);
    std::string getEntry(int index) const;
    bool getEntry(int index, char* text) const;
    const std::vector<std::string>& getEntries() const { return entries_; }

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, long buttons) override;
    // From the frame when the popup closes: index is the chosen position, -1 when
    // the popup was dismissed.
    virtual void popupClosed(CDrawContext* context, int index);
    bool isPopupOpen() const { return popupOpen_; }

private:
    std::vector<std::string> entries_;
    std::atomic<int> current_{-1};
    CBitmap* bgWhenClick_ = nullptr;
    bool popupOpen_ = false;
};

}  // namespace kit
