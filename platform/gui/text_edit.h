#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/gui/control.h"

namespace kit {

// A one-line text field edited in place. A left click gives it the keyboard focus
// (the window takes the keyboard only then) and shows a caret; printable keys
// insert, Backspace/Delete/Left/Right/Home/End edit, Return ends the edit and
// Escape abandons it. When the field loses the focus (Return, a click elsewhere,
// the window losing the keyboard) the edited text, at most kMaxLength bytes of
// UTF-8, becomes the field's text, and the listener is told if it changed.
// UI thread only.
class CTextEdit : public CParamDisplay {
public:
    static constexpr std::size_t kMaxLength = 255;

    CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* text = nullptr,
              CBitmap* background = nullptr, int style = 0);

    void setText(std::string_view text);
    const std::string& getText() const { return text_; }
    // Copies the text and its terminating zero into out, which holds kMaxLength + 1 bytes.
    void getText(char* out) const;

    bool isEditing() const { return editing_; }
    const std::string& getEditText() const { return edit_; }
    std::size_t getCaret() const { return caret_; }

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, long buttons) override;
    bool onKeyDown(CDrawContext* context, const KeyEvent& key) override;
    void takeFocus(CDrawContext* context) override;
    void looseFocus(CDrawContext* context) override;

private:
    float textOrigin(float textWidth, float caretX) const;
    std::size_t caretAt(CCoord x) const;

    std::string text_;
    std::string edit_;
    std::size_t caret_ = 0;
    bool editing_ = false;
    bool abandon_ = false;
};

// The longest prefix of text that is at most maxBytes long and ends on a whole
// UTF-8 code point.
std::string_view clipUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kit
