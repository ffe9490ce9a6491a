/*
 * Shows render progress as a bar on one terminal line, rewritten in place. The piece and tail
 * stages share one draw routine and its redraw timer, and finish wipes the line.
 */
#include "tools/render/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace veltrane {

namespace {
constexpr int kBarWidth = 32;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(bool wanted) : enabled_(wanted && ::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::piece(double seconds, double totalSeconds) {
    // A stage of no length counts as complete, which avoids dividing by zero.
    draw(totalSeconds > 0.0 ? seconds / totalSeconds : 1.0, "rendering", seconds, totalSeconds);
}

void ProgressBar::tail(double seconds, double longestSeconds) {
    // The label is padded to the width of "rendering" so that it covers the old text.
    draw(longestSeconds > 0.0 ? seconds / longestSeconds : 1.0, "tail     ", seconds, longestSeconds);
}

void ProgressBar::draw(double fraction, const char* label, double seconds, double totalSeconds) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The end of a stage is always shown, however soon it comes.
    if (drawn_ && fraction < 1.0 && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    // Keeps filled within 0 to 32, so neither string length below can go negative.
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const std::string bar =
        std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f / %.1f s ", label, bar.c_str(), static_cast<int>(fraction * 100.0),
                 seconds, totalSeconds);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!enabled_ || !drawn_) return;
    // Returns to the first column, then erases to the line's end.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace veltrane
