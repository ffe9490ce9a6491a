#pragma once

#include <chrono>
#include <cstdio>

namespace veltrane {

// A one-line progress bar on stderr, drawn only when stderr is a terminal so
// that logs and pipes get none of it.
class ProgressBar {
public:
    explicit ProgressBar(bool wanted);

    // Seconds of the piece rendered out of its length; redrawn a few times a second.
    void piece(double seconds, double totalSeconds);
    // Seconds of tail rendered after the piece, up to the longest tail allowed.
    void tail(double seconds, double longestSeconds);
    // Clears the line.
    void finish();

private:
    void draw(double fraction, const char* label, double seconds, double totalSeconds);

    bool enabled_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace veltrane
