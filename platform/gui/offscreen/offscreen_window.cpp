/*
 * Stands in for a real window in memory. The inject and choose calls only queue events;
 * processEvents later hands them to the sink in the order they came. Keyboard focus decides
 * whether keys and focus losses get through, and an open popup whether a choice does. What present
 * copies into screen_ is what a snapshot writes.
 */
#include "platform/gui/offscreen/offscreen_window.h"

#include "platform/gui/png_codec.h"

namespace kit {

OffscreenWindow::OffscreenWindow(int width, int height) : screen_(width, height, Rgba{0, 0, 0, 255}) {}

void OffscreenWindow::present(const PixelBuffer& buffer, const CRect& area) {
    // area is both the source and the destination rectangle, so pixels land at the position they
    // have in the buffer.
    screen_.copy(buffer, area.topLeft(), area, screen_.bounds());
    ++presentCount_;
    lastPresented_ = area;
}

void OffscreenWindow::processEvents(WindowEventSink& sink) {
    // Events that handlers inject now wait for the next drain, as on a real display.
    std::deque<Event> events;
    events.swap(queue_);
    for (const Event& e : events) {
        if (auto* d = std::get_if<MouseDown>(&e))
            sink.onWindowMouseDown(d->where, d->buttons);
        else if (auto* m = std::get_if<MouseMoved>(&e))
            sink.onWindowMouseMoved(m->where, m->buttons);
        else if (auto* u = std::get_if<MouseUp>(&e))
            sink.onWindowMouseUp(u->where, u->buttons);
        else if (auto* k = std::get_if<KeyEvent>(&e)) {
            if (keyboardFocus_) sink.onWindowKeyDown(*k);  // keys reach the editor only while it holds the keyboard
        } else if (std::holds_alternative<FocusLost>(e)) {
            if (keyboardFocus_) {
                // Lowered before the sink is told, so a second queued loss is dropped unless the
                // focus was taken again in between.
                keyboardFocus_ = false;
                sink.onWindowFocusLost();
            }
        } else if (auto* c = std::get_if<PopupChoice>(&e)) {
            // A choice that arrives after the popup has closed is dropped, so one showPopup leads
            // to at most one onPopupClosed.
            if (!popupOpen_) continue;
            // Cleared before the call, so a popup that the handler opens stays open.
            popupOpen_ = false;
            // Positions outside the laid-out entries count as a dismissal: with 3 entries, 2
            // passes through and 3 becomes -1.
            sink.onPopupClosed(c->index >= 0 && c->index < popupLayout_.count ? c->index : -1);
        }
    }
}

bool OffscreenWindow::showPopup(const PopupRequest& request) {
    popupRequests_.push_back(request);
    // The anchor comes in window coordinates and the layout works in screen ones: with the window
    // at (100, 50), a left edge of 10 becomes 110.
    const CRect anchor = request.anchor.offset(origin_.h, origin_.v);
    popupLayout_ = layoutPopup(request.entries, anchor, screenArea_);
    popupOpen_ = true;
    return true;
}

// Takes effect at the next showPopup; a popup already laid out keeps its place.
void OffscreenWindow::setScreen(const CRect& screen, CPoint windowOrigin) {
    screenArea_ = screen;
    origin_ = windowOrigin;
}

void OffscreenWindow::injectMouseDown(CPoint where, long buttons) { queue_.push_back(MouseDown{where, buttons}); }
void OffscreenWindow::injectMouseMoved(CPoint where, long buttons) { queue_.push_back(MouseMoved{where, buttons}); }
void OffscreenWindow::injectMouseUp(CPoint where, long buttons) { queue_.push_back(MouseUp{where, buttons}); }

void OffscreenWindow::injectClick(CPoint where, long buttons) {
    injectMouseDown(where, buttons);
    injectMouseUp(where, buttons);
}

void OffscreenWindow::injectKey(const KeyEvent& key) { queue_.push_back(key); }

void OffscreenWindow::injectText(const std::string& ascii) {
    // Going through unsigned char keeps a byte of 0x80 or above from turning into a huge code
    // where char is signed.
    for (char c : ascii) injectKey(KeyEvent{static_cast<char32_t>(static_cast<unsigned char>(c)), VirtualKey::Text, 0});
}

void OffscreenWindow::injectFocusLost() { queue_.push_back(FocusLost{}); }

void OffscreenWindow::choosePopupEntry(int index) { queue_.push_back(PopupChoice{index}); }

void OffscreenWindow::clickPopupAt(CPoint p) {
    // Outside the popup dismisses it; its border and empty cells do nothing.
    const CRect& b = popupLayout_.bounds;
    if (!b.pointInside(p)) {
        choosePopupEntry(-1);
        return;
    }
    // hitTest takes a point relative to the popup's corner: with bounds starting at (40, 60), a
    // click at (45, 70) asks about (5, 10).
    const int index = popupLayout_.hitTest({p.h - b.left, p.v - b.top});
    if (index >= 0) choosePopupEntry(index);
}

bool OffscreenWindow::writeSnapshot(const std::string& path) const { return writePng(path, screen_); }

}  // namespace kit
