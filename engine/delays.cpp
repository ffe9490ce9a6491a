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

// A position steps by one per frame and goes back to 0 after frame loop - 1, or
// after its first frame when the loop has shrunk below it.
inline int32_t framesToWrap(int32_t position, int32_t loop) { return position >= loop - 1 ? 1 : loop - position; }
inline int32_t advance(int32_t position, int32_t loop, int32_t frames) {
    return frames == framesToWrap(position, loop) ? 0 : position + frames;
}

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
    // In a register over the slice: the stores could alias the context.
    float g = ctx_.guard();
    for (uint32_t i = 0; i < count;) {
        // A run of frames in which no position wraps but at its last frame, so
        // the loop inside carries no wrap tests.
        const int32_t run =
            std::min({static_cast<int32_t>(std::min<uint32_t>(count - i, 0x7FFFFFFF)), framesToWrap(wl, sl.loop),
                      framesToWrap(rl, sl.loop), framesToWrap(wr, sr.loop), framesToWrap(rr, sr.loop)});
        for (int32_t k = 0; k < run; ++k) {
            // The feedback carries the mixed output, dry part included.
            const float xl = l[i + k];
            const float ol = sl.wet * bl[rl + k] + sl.dry * xl + g;
            l[i + k] = ol;
            bl[wl + k] = xl + sl.feed * ol + g;

            const float xr = r[i + k];
            const float orr = sr.wet * br[rr + k] + sr.dry * xr + g;
            r[i + k] = orr;
            br[wr + k] = xr + sr.feed * orr + g;

            g = -g;
        }
        wl = advance(wl, sl.loop, run);
        rl = advance(rl, sl.loop, run);
        wr = advance(wr, sr.loop, run);
        rr = advance(rr, sr.loop, run);
        i += static_cast<uint32_t>(run);
    }
    ctx_.denormalGuard = g;
    line_[0].writePosition = wl;
    line_[0].readPosition = rl;
    line_[1].writePosition = wr;
    line_[1].readPosition = rr;
}

void Delays::reset() {
    for (DelayLine& d : line_) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
}

}  // namespace veltrane
