#pragma once

#include <atomic>

#include "platform/gui/bitmap.h"
#include "platform/gui/view.h"

namespace kit {

class CControl;

// Told of every change the user makes to a control, on the UI thread, while the
// event is being handled; context draws into the control's frame.
class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

// A view with a float value, a default value and a tag that ties it to whatever it
// controls. The value is not bounded here: knobs keep 0..1, menus hold an entry
// position. The control holds one reference to its bitmap (remember at
// construction, forget at deletion). Threads: setValue, getValue, setDefaultValue
// and getDefaultValue may be called from any thread (atomics; the next repaint
// shows the value); everything else on the UI thread.
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, int tag, CBitmap* background = nullptr);
    ~CControl() override;

    virtual void setValue(float value) { value_.store(value, std::memory_order_release); }
    float getValue() const { return value_.load(std::memory_order_acquire); }
    void setDefaultValue(float value) { defaultValue_.store(value, std::memory_order_relaxed); }
    float getDefaultValue() const { return defaultValue_.load(std::memory_order_relaxed); }

    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    CControlListener* getListener() const { return listener_; }
    void setListener(CControlListener* listener) { listener_ = listener; }
    CBitmap* getBackground() const { return background_; }
    void setBackground(CBitmap* background);

    // Dirty also when the value differs from the one last drawn.
    bool isDirty() const override;
    void willDraw() override;

protected:
    // The value as of the current repaint (taken by willDraw).
    float drawnValue() const { return drawnValue_; }
    void reportChange(CDrawContext* context);

    CControlListener* listener_;
    int tag_;
    CBitmap* background_ = nullptr;

private:
    std::atomic<float> value_{0};
    std::atomic<float> defaultValue_{0.5f};
    float drawnValue_ = 0;
};

// Shared look of the controls that show text (the text field and the menu): font,
// colours and alignment. UI thread.
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CControlListener* listener, int tag, CBitmap* background, int style);

    void setFont(CFontId font) {
        font_ = font;
        setDirty();
    }
    CFontId getFont() const { return font_; }
    void setFontColor(CColor c) {
        fontColor_ = c;
        setDirty();
    }
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(CColor c) {
        backColor_ = c;
        setDirty();
    }
    CColor getBackColor() const { return backColor_; }
    void setFrameColor(CColor c) {
        frameColor_ = c;
        setDirty();
    }
    CColor getFrameColor() const { return frameColor_; }
    void setHoriAlign(CHoriTxtAlign a) {
        align_ = a;
        setDirty();
    }
    CHoriTxtAlign getHoriAlign() const { return align_; }
    int getStyle() const { return style_; }

protected:
    // The back: the bitmap when there is one, otherwise the back colour inside a
    // one-pixel frame.
    void drawBack(CDrawContext* context);
    void drawText(CDrawContext* context, std::string_view text);

    CFontId font_ = kNormalFont;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    CHoriTxtAlign align_ = kCenterText;
    int style_;
};

}  // namespace kit
