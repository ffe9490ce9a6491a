/*
 * Holds the views of one window, draws them into a pixel buffer and sends the changed area to the
 * platform window. On idle, window events go first to the captured, focused or hit view, then
 * whatever is dirty or uncovered is redrawn. Drawing collects damage in the context, and present
 * hands it over together with exposed areas. The order of views_ is the drawing order, so the last
 * view lies on top and is hit first.
 */
#include "platform/gui/frame.h"

#include <algorithm>

#include "platform/gui/option_menu.h"

namespace kit {

// context_ refers to buffer_ and takes its first clip from it, so buffer_ must be constructed
// earlier.
CFrame::CFrame(const CRect& size, void* systemWindow, void* editor)
    : size_(size),
      systemWindow_(systemWindow),
      editor_(editor),
      buffer_(size.width(), size.height(), Rgba{0, 0, 0, 255}),
      context_(buffer_),
      window_(createPlatformWindow(systemWindow, buffer_.width(), buffer_.height())) {}

CFrame::~CFrame() {
    if (window_) window_->closePopup();
    popupOwner_ = nullptr;
    capture_ = nullptr;
    focus_ = nullptr;
    std::vector<CView*> views;
    // Emptied before the deletions, so a view's destructor that calls back into the frame finds no
    // children.
    views.swap(views_);
    for (CView* v : views) delete v;
    if (background_) background_->forget();
}

bool CFrame::setBackground(CBitmap* background) {
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    backgroundDirty_ = true;
    return true;
}

// An added view belongs to the frame, which deletes it at the end. When this returns false the
// caller still has it.
bool CFrame::addView(CView* view) {
    if (!view || isChild(view)) return false;
    views_.push_back(view);
    view->attached(this);
    view->setDirty(true);
    return true;
}

// Takes the view out without deleting it, which hands ownership back to the caller.
bool CFrame::removeView(CView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return false;
    if (focus_ == view) {
        // The field keeps its text; the window gives the keyboard back.
        focus_ = nullptr;
        view->looseFocus(&context_);
        if (window_) window_->setKeyboardFocus(false);
    }
    if (capture_ == view) capture_ = nullptr;
    if (popupOwner_ == view) {
        // Cleared first, so a close notice arriving through onPopupClosed finds no owner to call.
        popupOwner_ = nullptr;
        if (window_) window_->closePopup();
    }
    views_.erase(it);
    view->attached(nullptr);
    // What it covered is repainted at the next idle.
    stale_ = stale_.unite(view->getViewSize());
    return true;
}

bool CFrame::isChild(const CView* view) const { return std::find(views_.begin(), views_.end(), view) != views_.end(); }

CView* CFrame::getView(int index) const {
    if (index < 0 || index >= getNbViews()) return nullptr;
    return views_[static_cast<std::size_t>(index)];
}

// Repaints from the bottom up: black, background, then each view that meets the area. The clip
// keeps views that reach beyond it from painting outside.
void CFrame::redrawRect(CDrawContext*, const CRect& rect) {
    const CRect area = rect.intersect(buffer_.bounds());
    if (area.isEmpty()) return;
    context_.setClipRect(area);
    context_.setFillColor(kBlackCColor);
    context_.fillRect(area);
    if (background_) context_.drawBitmap(*background_, buffer_.bounds());
    for (CView* v : views_) {
        if (!v->getViewSize().intersects(area)) continue;
        v->willDraw();
        v->draw(&context_);
    }
    context_.resetClipRect();
}

void CFrame::draw(CDrawContext*) {
    backgroundDirty_ = false;
    stale_ = {};
    redrawRect(&context_, buffer_.bounds());
    present();
}

void CFrame::present() {
    // Exposed areas need no redrawing, since the buffer still holds their pixels; they are only
    // copied to the window again.
    CRect area = context_.takeDamage().unite(exposed_);
    exposed_ = {};
    area = area.intersect(buffer_.bounds());
    if (!area.isEmpty() && window_ && window_->isValid()) window_->present(buffer_, area);
}

void CFrame::idle() {
    handleEvents();
    redrawChanged();
}

void CFrame::handleEvents() {
    if (window_) window_->processEvents(*this);
    // What the handlers drew is shown now, not one idle later.
    present();
}

void CFrame::redrawChanged() {
    const CRect stale = stale_;
    // Cleared before drawing, so an area added meanwhile is kept for the next pass.
    stale_ = {};
    if (backgroundDirty_) {
        backgroundDirty_ = false;
        redrawRect(&context_, buffer_.bounds());
    } else {
        // Areas uncovered by removed views, then every view that changed.
        if (!stale.isEmpty()) redrawRect(&context_, stale);
        for (std::size_t i = 0; i < views_.size(); ++i) {
            CView* v = views_[i];
            if (v->isDirty()) redrawRect(&context_, v->getViewSize());
        }
    }
    present();
}

CView* CFrame::viewAt(CPoint where) const {
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->getViewSize().pointInside(where)) return *it;
    return nullptr;
}

void CFrame::setFocusView(CView* view) {
    if (view == focus_ || (view && !isChild(view))) return;
    CView* old = focus_;
    // Set before either view is told, so a nested request for the same view returns at once.
    focus_ = view;
    if (window_) window_->setKeyboardFocus(view != nullptr);
    if (old) old->looseFocus(&context_);
    if (view) view->takeFocus(&context_);
}

bool CFrame::showPopup(COptionMenu* menu) {
    if (!menu || !isChild(menu) || !window_ || !window_->isValid()) return false;
    if (popupOwner_ && popupOwner_ != menu) {
        COptionMenu* previous = popupOwner_;
        popupOwner_ = nullptr;
        window_->closePopup();
        // The menu that loses its popup is told here, with -1 in place of an entry position.
        previous->popupClosed(&context_, -1);
    }
    PopupRequest request;
    request.entries = menu->getEntries();
    request.selected = menu->getCurrent();
    request.anchor = menu->getViewSize();
    if (!window_->showPopup(request)) return false;
    popupOwner_ = menu;
    return true;
}

void CFrame::onWindowMouseDown(CPoint where, long buttons) {
    CView* hit = viewAt(where);
    if (focus_ && hit != focus_) setFocusView(nullptr);
    // Moves and the release go to the view that was pressed, even when the pointer leaves it. A
    // press on no view leaves capture_ null and they are dropped.
    capture_ = hit;
    if (hit) hit->onMouseDown(&context_, where, buttons);
}

void CFrame::onWindowMouseMoved(CPoint where, long buttons) {
    if (capture_) capture_->onMouseMoved(&context_, where, buttons);
}

void CFrame::onWindowMouseUp(CPoint where, long buttons) {
    CView* target = capture_;
    capture_ = nullptr;
    if (target) target->onMouseUp(&context_, where, buttons);
}

void CFrame::onWindowKeyDown(const KeyEvent& key) {
    if (focus_) focus_->onKeyDown(&context_, key);
}

void CFrame::onWindowFocusLost() { setFocusView(nullptr); }

void CFrame::onWindowExposed(const CRect& area) { exposed_ = exposed_.unite(area); }

void CFrame::onPopupClosed(int chosen) {
    COptionMenu* owner = popupOwner_;
    // Cleared before the call, so a popup opened from within popupClosed keeps its new owner.
    popupOwner_ = nullptr;
    if (owner) owner->popupClosed(&context_, chosen);
}

}  // namespace kit
