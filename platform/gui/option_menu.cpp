/*
 * Keeps a list of entries and a selected position that follows its entry as the list is edited. A
 * click asks the frame for a popup and returns; the choice comes back later through popupClosed,
 * which sets selection and value and then reports. Editing the list moves the selection but leaves
 * the control's value alone.
 */
#include "platform/gui/option_menu.h"

#include <cstring>

#include "platform/gui/frame.h"
#include "platform/gui/text_edit.h"

namespace kit {

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int tag, CBitmap* background,
                         CBitmap* bgWhenClick, int style)
    : CParamDisplay(size, listener, tag, background, style), bgWhenClick_(bgWhenClick) {
    if (bgWhenClick_) bgWhenClick_->remember();
}

COptionMenu::~COptionMenu() {
    if (bgWhenClick_) bgWhenClick_->forget();
}

bool COptionMenu::addEntry(std::string_view text, int index) {
    if (getNbEntries() >= kMaxEntries) return false;
    // The length limit is also what lets getEntry copy a whole entry and its terminator into a
    // buffer of kMaxEntryLength + 1 bytes.
    std::string entry(clipUtf8(text, kMaxEntryLength));
    const int count = getNbEntries();
    const int current = current_.load(std::memory_order_relaxed);
    if (index < 0 || index >= count) {
        entries_.push_back(std::move(entry));
        if (count == 0) current_.store(0, std::memory_order_relaxed);
    } else {
        entries_.insert(entries_.begin() + index, std::move(entry));
        // The same entry stays selected: inserting at 1 while 2 is selected gives 3.
        if (current >= index) current_.store(current + 1, std::memory_order_relaxed);
    }
    setDirty();
    return true;
}

bool COptionMenu::removeEntry(int index) {
    if (index < 0 || index >= getNbEntries()) return false;
    entries_.erase(entries_.begin() + index);
    const int current = current_.load(std::memory_order_relaxed);
    if (entries_.empty()) {
        current_.store(-1, std::memory_order_relaxed);
    } else if (current >= index) {
        // With 2 selected, removing 0 gives 1, still the same entry. Removing the selected entry
        // picks the one before it, or the new first entry when it was at 0.
        current_.store(std::max(0, current - 1), std::memory_order_relaxed);
    }
    setDirty();
    return true;
}

bool COptionMenu::removeAllEntry() {
    entries_.clear();
    current_.store(-1, std::memory_order_relaxed);
    setDirty();
    return true;
}

int COptionMenu::getCurrent(char* text, bool) const {
    const int current = current_.load(std::memory_order_acquire);
    if (text) getEntry(current, text);
    return current;
}

bool COptionMenu::setCurrent(int index, bool) {
    setDirty();
    if (index < 0 || index >= getNbEntries()) return false;
    current_.store(index, std::memory_order_release);
    return true;
}

std::string COptionMenu::getEntry(int index) const {
    if (index < 0 || index >= getNbEntries()) return {};
    return entries_[static_cast<std::size_t>(index)];
}

bool COptionMenu::getEntry(int index, char* text) const {
    if (!text) return false;
    const bool ok = index >= 0 && index < getNbEntries();
    // Out of range gives an empty string, so text is still terminated and reads "" when the answer
    // is false.
    const std::string entry = getEntry(index);
    std::memcpy(text, entry.data(), entry.size());
    text[entry.size()] = 0;
    return ok;
}

void COptionMenu::draw(CDrawContext* context) {
    // A pressed bitmap without width falls back to the normal background.
    if (popupOpen_ && bgWhenClick_ && bgWhenClick_->getWidth() > 0) {
        context->drawBitmap(*bgWhenClick_, size_);
    } else {
        drawBack(context);
    }
    const int current = current_.load(std::memory_order_acquire);
    if (current >= 0 && current < getNbEntries()) drawText(context, entries_[static_cast<std::size_t>(current)]);
}

void COptionMenu::onMouseDown(CDrawContext*, CPoint, long buttons) {
    if (!(buttons & kLButton) || !frame_ || entries_.empty()) return;
    // popupOpen_ rises only when the window really opened a list, since popupClosed is what lowers
    // it again.
    if (frame_->showPopup(this)) {
        popupOpen_ = true;
        setDirty();
    }
}

void COptionMenu::popupClosed(CDrawContext* context, int index) {
    popupOpen_ = false;
    setDirty();
    // A dismissal, or a position the list no longer has, leaves selection and value as they were
    // and reports nothing.
    if (index < 0 || index >= getNbEntries()) return;
    // Set before the report, so a listener that asks for the current entry gets the new one.
    setCurrent(index);
    setValue(static_cast<float>(index));
    reportChange(context);
}

}  // namespace kit
