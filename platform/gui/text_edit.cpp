/*
 * Implements a one-line text field that edits a copy. takeFocus copies text_ into edit_, key and
 * mouse handlers change edit_ and caret_, and looseFocus copies the result back and reports it
 * unless the edit was abandoned. caret_ is a byte offset into edit_ and has to stay on a code
 * point boundary, because drawing, erasing and inserting all cut the string there.
 */
#include "platform/gui/text_edit.h"

#include <cmath>

#include "platform/gui/frame.h"

namespace kit {

// Advances by whole code points: with a limit of 4, "abcé" gives "abc", since the two-byte é would
// end at byte 5.
std::string_view clipUtf8(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t n = utf8Length(text, end);
        if (end + n > maxBytes) break;
        end += n;
    }
    return text.substr(0, end);
}

namespace {

// Expects a valid code point and checks nothing itself; onKeyDown filters first. The leading byte
// carries the length and each later byte six bits: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Steps back over at most three continuation bytes to a lead byte, and accepts it only if its
// length ends exactly at pos. Otherwise the text is malformed there and one byte is the step, so
// the caret still moves.
std::size_t previousBoundary(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    std::size_t p = pos - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && pos - p < 4) --p;
    return utf8Length(text, p) == pos - p ? p : pos - 1;
}

constexpr float kPadding = 2;

}  // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* text, CBitmap* background,
                     int style)
    : CParamDisplay(size, listener, tag, background, style) {
    if (text) setText(text);
}

// During an edit this changes text_ alone; edit_ keeps what the user typed, and looseFocus
// compares it with the new text_.
void CTextEdit::setText(std::string_view text) {
    text_ = std::string(clipUtf8(text, kMaxLength));
    setDirty();
}

void CTextEdit::getText(char* out) const {
    if (!out) return;
    text_.copy(out, kMaxLength);
    // std::string::copy writes no terminator, so it is added here, at index 255 at the latest.
    out[std::min(text_.size(), kMaxLength)] = 0;
}

float CTextEdit::textOrigin(float textWidth, float caretX) const {
    const float left = static_cast<float>(size_.left) + kPadding;
    const float right = static_cast<float>(size_.right) - kPadding;
    // For a field whose usable span is 2 to 98 and text 150 wide, a caret at 120 gives origin -22,
    // putting the caret at 98; a caret at 50 leaves the origin at 2.
    if (textWidth > right - left) return std::min(left, right - caretX);  // keep the caret in view
    if (align_ == kCenterText)
        return static_cast<float>(size_.left) + (static_cast<float>(size_.width()) - textWidth) / 2;
    if (align_ == kRightText) return right - textWidth;
    return left;
}

void CTextEdit::draw(CDrawContext* context) {
    drawBack(context);
    if (!editing_) {
        drawText(context, text_);
        return;
    }
    // While editing: a frame in the text colour shows where the keys go.
    context->setFrameColor(fontColor_);
    context->drawRect(size_);
    const TrueTypeFont& font = standardFont();
    const float px = static_cast<float>(fontPixelSize(font_));
    const float caretX = font.measure(std::string_view(edit_).substr(0, caret_), px);
    const float x = textOrigin(font.measure(edit_, px), caretX);
    // Rounds to a whole pixel: top 10, height 20 and a 12 pixel font give 14.
    const float top = std::floor(static_cast<float>(size_.top) + (static_cast<float>(size_.height()) - px) / 2 + 0.5f);
    // Keeps scrolled text and the caret off the one-pixel frame.
    const CRect inner = size_.inset(1, 1).intersect(context->getClipRect());
    font.draw(context->target(), inner, x, top + font.ascent(px), px, edit_, fontColor_);
    const int cx = static_cast<int>(std::lround(x + caretX));
    context->target().fill({cx, size_.top + 2, cx + 1, size_.bottom - 2}, toRgba(fontColor_), inner);
}

// Returns the boundary nearest to x, measured from the origin draw uses, so it must run before
// caret_ changes. With boundaries at 0, 8 and 16 pixels from the origin, a click at 11 picks 8. A
// tie goes to the earlier one.
std::size_t CTextEdit::caretAt(CCoord x) const {
    const TrueTypeFont& font = standardFont();
    const float px = static_cast<float>(fontPixelSize(font_));
    const float caretX = font.measure(std::string_view(edit_).substr(0, caret_), px);
    const float origin = textOrigin(font.measure(edit_, px), caretX);
    std::size_t best = 0;
    float bestDistance = std::abs(origin - static_cast<float>(x));
    for (std::size_t i = 0; i < edit_.size();) {
        i += utf8Length(edit_, i);
        const float d =
            std::abs(origin + font.measure(std::string_view(edit_).substr(0, i), px) - static_cast<float>(x));
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CTextEdit::onMouseDown(CDrawContext*, CPoint where, long buttons) {
    if (!(buttons & kLButton)) return;
    if (!editing_) {
        if (frame_) frame_->setFocusView(this);
        return;
    }
    caret_ = caretAt(where.h);
    setDirty();
}

void CTextEdit::takeFocus(CDrawContext*) {
    editing_ = true;
    abandon_ = false;
    edit_ = text_;
    caret_ = edit_.size();
    setDirty();
}

void CTextEdit::looseFocus(CDrawContext* context) {
    if (!editing_) return;
    // Cleared before the listener is told, so a nested call returns at the check above.
    editing_ = false;
    setDirty();
    if (abandon_) return;
    const std::string edited(clipUtf8(edit_, kMaxLength));
    if (edited == text_) return;
    text_ = edited;
    reportChange(context);
}

bool CTextEdit::onKeyDown(CDrawContext* context, const KeyEvent& key) {
    if (!editing_) return false;
    switch (key.virt) {
        case VirtualKey::Return:
            if (frame_)
                frame_->setFocusView(nullptr);
            else
                looseFocus(context);
            return true;
        case VirtualKey::Escape:
            // Must be set before the focus goes, because looseFocus reads it to decide whether to
            // keep the edit.
            abandon_ = true;
            if (frame_)
                frame_->setFocusView(nullptr);
            else
                looseFocus(context);
            return true;
        case VirtualKey::Back:
            if (caret_ > 0) {
                const std::size_t p = previousBoundary(edit_, caret_);
                edit_.erase(p, caret_ - p);
                caret_ = p;
            }
            break;
        case VirtualKey::Delete:
            if (caret_ < edit_.size()) edit_.erase(caret_, utf8Length(edit_, caret_));
            break;
        case VirtualKey::Left: caret_ = previousBoundary(edit_, caret_); break;
        case VirtualKey::Right:
            if (caret_ < edit_.size()) caret_ += utf8Length(edit_, caret_);
            break;
        case VirtualKey::Home: caret_ = 0; break;
        case VirtualKey::End: caret_ = edit_.size(); break;
        case VirtualKey::Text: {
            const char32_t c = key.character;
            // Control characters, surrogates and values beyond Unicode are reported as unused, so
            // appendUtf8 sees only encodable characters.
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
            std::string bytes;
            appendUtf8(bytes, c);
            // The limit counts bytes: at 254, a one-byte character still fits but é does not.
            if (edit_.size() + bytes.size() > kMaxLength) return true;  // full: swallow the key
            edit_.insert(caret_, bytes);
            caret_ += bytes.size();
            break;
        }
        default: return false;
    }
    // Reached by each editing key, even one that changed nothing, such as Left at the start.
    setDirty();
    return true;
}

}  // namespace kit
