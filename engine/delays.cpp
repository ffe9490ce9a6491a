#include "engine/delays.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// Far above any host rate; keeps the conversion defined and the allocation sane.
constexpr float kLongestLine = 1048576.0f;

int32_t lineLengthFor(float rate) {
    if (!(rate >= 1.0f)) return 1;  // a line of at least one frame, NaN included
    if (rate > kLongestLine) return static_cast<int32_t>(kLongestLine);
    return static_cast<int32_t>(rate);
}

inline int32_t advance(int32_t position, int32_t loop) { return position >= loop - 1 ? 0 : position + 1; }

}  // namespace

Delays::Delays(EngineContext& ctx) : ctx_(ctx), length_(lineLengthFor(ctx.sampleRate)) {
    for (DelayLine& d : line_) {
        d.buffer.assign(static_cast<size_t>(length_), 0.0f);
        d.writePosition = length_ / 2;
        d.readPosition = 0;
    }
}

Delays::Settings Delays::settings(int timeParam, int feedParam, int mixParam) const {
    Settings s;
    // trunc(L t^2) limited to 1..L; written so that a time outside 0..1, infinite
    // or NaN still gives a loop inside the line.
    const double t = ctx_.param(timeParam);
    const double frames = static_cast<double>(length_) * t * t;
    s.loop = frames >= 1.0 ? (frames < length_ ? static_cast<int32_t>(frames) : length_) : 1;
    const float mix = ctx_.param(mixParam);
    s.wet = mix >= 0.5f ? mix : 2.0f * mix * mix;  // continuous at 0.5
    s.dry = 1.0f - s.wet;
    s.feed = ctx_.param(feedParam) * 0.75f;
    return s;
}

void Delays::renderDelays(float* left, float* right, uint32_t offset, uint32_t count) {
    const Settings sl = settings(kDelTime1, kDelFeed1, kDelMix1);
    const Settings sr = settings(kDelTime2, kDelFeed2, kDelMix2);
    float* bl = line_[0].buffer.data();
    float* br = line_[1].buffer.data();
    int32_t wl = line_[0].writePosition, rl = line_[0].readPosition;
    int32_t wr = line_[1].writePosition, rr = line_[1].readPosition;
    float* l = left + offset;
    float* r = right + offset;
    for (uint32_t i = 0; i < count; ++i) {
        const float g = ctx_.guard();

        // The feedback carries the mixed output, dry part included.
        const float xl = l[i];
        const float ol = sl.wet * bl[rl] + sl.dry * xl + g;
        l[i] = ol;
        bl[wl] = xl + sl.feed * ol + g;
        wl = advance(wl, sl.loop);
        rl = advance(rl, sl.loop);

        const float xr = r[i];
        const float orr = sr.wet * br[rr] + sr.dry * xr + g;
        r[i] = orr;
        br[wr] = xr + sr.feed * orr + g;
        wr = advance(wr, sr.loop);
        rr = advance(rr, sr.loop);

        ctx_.flipGuard();
    }
    line_[0].writePosition = wl;
    line_[0].readPosition = rl;
    line_[1].writePosition = wr;
    line_[1].readPosition = rr;
}

void Delays::reset() {
    for (DelayLine& d : line_) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
}

}  // namespace veltrane
