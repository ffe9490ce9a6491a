/*
 * Supplies a view's default behaviour: drawing and events do nothing and keys are declined, so a
 * subclass overrides only what it needs.
 */
#include "platform/gui/view.h"

#include "platform/gui/frame.h"

namespace kit {

CView::CView(const CRect& size) : size_(size) {}

CView::~CView() = default;

void CView::draw(CDrawContext*) {}

void CView::update(CDrawContext* context) {
    if (!isDirty()) return;
    // With neither a frame nor a context nothing is drawn, and the view stays dirty for a later
    // update.
    if (frame_) {
        frame_->redrawRect(context, size_);
    } else if (context) {
        willDraw();
        draw(context);
    }
}

void CView::onMouseDown(CDrawContext*, CPoint, long) {}
void CView::onMouseMoved(CDrawContext*, CPoint, long) {}
void CView::onMouseUp(CDrawContext*, CPoint, long) {}
bool CView::onKeyDown(CDrawContext*, const KeyEvent&) { return false; }
void CView::takeFocus(CDrawContext*) {}
void CView::looseFocus(CDrawContext*) {}

void CView::setViewSize(const CRect& size) {
    size_ = size;
    setDirty(true);
}

}  // namespace kit
