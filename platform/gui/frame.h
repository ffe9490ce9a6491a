#pragma once

#include <memory>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/platform_window.h"
#include "platform/gui/view.h"

namespace kit {

class COptionMenu;

// The editor's window: a child of the host's system window (or offscreen when that
// is null) of the frame's size, showing the background bitmap and then the views
// in the order they were added. It owns a pixel buffer that everything draws into
// and hands the changed area to its window. Mouse events go to the topmost view
// under the pointer, which then keeps them until the button is released; keys go
// to the view holding the focus. The frame holds one reference to its background
// and releases it when deleted; views still in the frame then are deleted with it.
// UI thread only: make, use and delete it on the thread that runs the editor.
class CFrame : public WindowEventSink {
public:
    CFrame(const CRect& size, void* systemWindow, void* editor);
    ~CFrame() override;
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    bool setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background_; }

    bool addView(CView* view);
    // Takes the view out without deleting it; the caller owns it again.
    bool removeView(CView* view);
    bool isChild(const CView* view) const;
    int getNbViews() const { return static_cast<int>(views_.size()); }
    CView* getView(int index) const;

    // Repaints the whole window and shows it.
    void draw(CDrawContext* context = nullptr);
    // Repaints rect (background, then every view that meets it) into the buffer;
    // shown at the end of the current event or idle.
    void redrawRect(CDrawContext* context, const CRect& rect);
    // Drains the window's events, repaints every view that changed since it was
    // last drawn, and shows what changed: handleEvents then redrawChanged.
    void idle();
    void handleEvents();
    void redrawChanged();

    void setFocusView(CView* view);
    CView* getFocusView() const { return focus_; }
    // Opens the popup list of a menu below it; false when the window cannot.
    bool showPopup(COptionMenu* menu);

    const CRect& getViewSize() const { return size_; }
    void* getSystemWindow() const { return systemWindow_; }
    void* getEditor() const { return editor_; }
    CDrawContext* getDrawContext() { return &context_; }
    const PixelBuffer& getBuffer() const { return buffer_; }
    PlatformWindow* getPlatformWindow() const { return window_.get(); }

    // WindowEventSink: what the window reports.
    void onWindowMouseDown(CPoint where, long buttons) override;
    void onWindowMouseMoved(CPoint where, long buttons) override;
    void onWindowMouseUp(CPoint where, long buttons) override;
    void onWindowKeyDown(const KeyEvent& key) override;
    void onWindowFocusLost() override;
    void onWindowExposed(const CRect& area) override;
    void onPopupClosed(int chosen) override;

private:
    void present();
    CView* viewAt(CPoint where) const;

    CRect size_;
    void* systemWindow_;
    void* editor_;
    PixelBuffer buffer_;
    CDrawContext context_;
    std::unique_ptr<PlatformWindow> window_;
    CBitmap* background_ = nullptr;
    bool backgroundDirty_ = true;
    std::vector<CView*> views_;
    CView* capture_ = nullptr;
    CView* focus_ = nullptr;
    COptionMenu* popupOwner_ = nullptr;
    CRect exposed_;  // to show again (the window lost it)
    CRect stale_;    // to repaint (a view left)
};

}  // namespace kit
