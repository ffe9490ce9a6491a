#pragma once

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "platform/gui/platform_window.h"
#include "platform/gui/popup_layout.h"

namespace kit {

// A window with no window system, for tests and snapshots. It keeps a "screen":
// what present has shown so far, as a viewer of the real window would see it.
// Injected input is queued and delivered at the next processEvents, as a real
// window delivers at the editor's idle. Popup requests are recorded and stay open
// until the test chooses an entry or dismisses them. The virtual screen that
// popups are laid out on is 1024 × 768 with the window at (0, 0) unless set.
// UI thread, like every window.
class OffscreenWindow : public PlatformWindow {
public:
    OffscreenWindow(int width, int height);

    bool isValid() const override { return true; }
    void present(const PixelBuffer& buffer, const CRect& area) override;
    void processEvents(WindowEventSink& sink) override;
    void setKeyboardFocus(bool take) override { keyboardFocus_ = take; }
    bool hasKeyboardFocus() const override { return keyboardFocus_; }
    bool showPopup(const PopupRequest& request) override;
    void closePopup() override { popupOpen_ = false; }
    bool isPopupOpen() const override { return popupOpen_; }

    // Input, delivered at the next processEvents.
    void injectMouseDown(CPoint where, long buttons = kLButton);
    void injectMouseMoved(CPoint where, long buttons = kLButton);
    void injectMouseUp(CPoint where, long buttons = kLButton);
    void injectClick(CPoint where, long buttons = kLButton);
    void injectKey(const KeyEvent& key);
    void injectText(const std::string& ascii);
    void injectFocusLost();
    // Chooses an entry of the open popup (or dismisses it with -1).
    void choosePopupEntry(int index);
    // Clicks the open popup at a point in screen coordinates, as a user would.
    void clickPopupAt(CPoint screenPoint);

    const std::vector<PopupRequest>& popupRequests() const { return popupRequests_; }
    const PopupLayout& popupLayout() const { return popupLayout_; }
    void setScreen(const CRect& screen, CPoint windowOrigin);

    const PixelBuffer& screen() const { return screen_; }
    int presentCount() const { return presentCount_; }
    CRect lastPresented() const { return lastPresented_; }
    bool writeSnapshot(const std::string& path) const;

private:
    struct MouseDown {
        CPoint where;
        long buttons;
    };
    struct MouseMoved {
        CPoint where;
        long buttons;
    };
    struct MouseUp {
        CPoint where;
        long buttons;
    };
    struct FocusLost {};
    struct PopupChoice {
        int index;
    };
    using Event = std::variant<MouseDown, MouseMoved, MouseUp, KeyEvent, FocusLost, PopupChoice>;

    PixelBuffer screen_;
    std::deque<Event> queue_;
    std::vector<PopupRequest> popupRequests_;
    PopupLayout popupLayout_;
    CRect screenArea_{0, 0, 1024, 768};
    CPoint origin_;
    bool popupOpen_ = false;
    bool keyboardFocus_ = false;
    int presentCount_ = 0;
    CRect lastPresented_;
};

}  // namespace kit
