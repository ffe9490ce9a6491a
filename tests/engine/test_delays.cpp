/*
 * Pins down a stereo delay by rendering known input and measuring where its echoes land and how
 * loud they are. setLine writes the parameters that the context points to, a Delays built on that
 * context reads them while rendering, and the buffers are changed in place. The sample rate must
 * be set before the Delays is built, because the line length is fixed there, whereas time,
 * feedback and mix may change between renders. Line contents and positions carry over from one
 * render to the next, and several tests depend on that by rendering in stages.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/delays.h"
#include "support/tolerances.h"

// GCC 12 at -O2 reports copies into the freshly sized vectors below as
// overflowing a zero-sized region (a known false positive of its range analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

namespace veltrane {
namespace {

// Longest run handed to renderDelays at once by the helper below. An echo 22050 frames late spans
// many slices, so the tests also cover positions carried from one call to the next.
constexpr uint32_t kSlice = 440;

// Deterministic noise in -0.5..0.5.
std::vector<float> noiseBurst(size_t frames, uint32_t seed = 12345) {
    std::vector<float> v(frames);
    for (float& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; divided by 2^24 they give 0 up to just below 1,
        // before the shift by 0.5.
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

// Lag 0..maxLag at which `out` correlates best with `burst` placed at `start`.
size_t echoLag(const std::vector<float>& out, const std::vector<float>& burst, size_t start, size_t maxLag) {
    size_t best = 0;
    double bestSum = -1e300;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t k = 0; k < burst.size() && start + k + lag < out.size(); ++k)
            sum += double(burst[k]) * out[start + k + lag];
        // The strict comparison keeps the smallest lag on a tie, so a silent output reports 0.
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

struct DelaysTest : ::testing::Test {
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;

    // The context holds a pointer, not a copy, so a setLine made after a Delays is built still
    // reaches its next render.
    DelaysTest() { ctx.liveParams = params.data(); }

    void setLine(int line, float time, float feed, float mix) {
        params[line == 0 ? kDelTime1 : kDelTime2] = time;
        params[line == 0 ? kDelFeed1 : kDelFeed2] = feed;
        params[line == 0 ? kDelMix1 : kDelMix2] = mix;
    }

    // Renders frames first..first+count-1 in slices, as the block driver does.
    static void render(Delays& d, std::vector<float>& l, std::vector<float>& r, size_t first, size_t count) {
        // The last slice takes what is left: 1000 frames go out as 440, 440 and 120.
        for (size_t f = first; f < first + count; f += kSlice) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(kSlice, first + count - f));
            d.renderDelays(l.data(), r.data(), static_cast<uint32_t>(f), n);
        }
    }
    static void render(Delays& d, std::vector<float>& l, std::vector<float>& r) { render(d, l, r, 0, l.size()); }
};

TEST_F(DelaysTest, LinesHoldOneSecondAtTheConstructionRate) {
    struct Row {
        float rate;
        int32_t length;
    };
    // The fraction of a rate is dropped, so 22050.9 gives 22050. A rate of zero or NaN still
    // leaves a line of one frame, never an empty one.
    const Row rows[] = {{44100.0f, 44100},
                        {48000.0f, 48000},
                        {22050.9f, 22050},
                        {0.0f, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Row& r : rows) {
        ctx.sampleRate = r.rate;
        Delays d{ctx};
        EXPECT_EQ(d.length(), r.length) << r.rate;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(d.line(c).buffer.size(), static_cast<size_t>(r.length)) << r.rate;
            // The write position starts half a line ahead of the read position, which is where the
            // L/2 echo of long loops comes from. With a length of 1 the division gives 0 and both
            // coincide.
            EXPECT_EQ(d.line(c).writePosition, r.length / 2) << r.rate;
            EXPECT_EQ(d.line(c).readPosition, 0) << r.rate;
        }
    }
}

TEST_F(DelaysTest, EchoDelayMeasuredByCorrelation) {
    // A loop longer than L/2 + 1 from the start echoes L/2 late; a shorter one
    // wraps the write position at once and echoes loop - 1 late.
    struct Row {
        float rate, time1, time2;
        size_t lagLeft, lagRight;
    };
    // The loop is the line length times DelTime squared, truncated. At 44100, 0.5 gives 11025 and
    // so a lag of 11024, while 0.8 gives 28224, which is beyond L/2 + 1 = 22051 and so echoes at
    // 22050.
    const Row rows[] = {
        {44100.0f, 1.0f, 0.5f, 22050, 11024}, {44100.0f, 0.5f, 0.0f, 11024, 1},
        {44100.0f, 0.0f, 0.8f, 1, 22050},     {44100.0f, 0.3f, 1.0f, 3968, 22050},  // loop trunc(44100 * 0.09) = 3969
        {48000.0f, 1.0f, 0.5f, 24000, 11999},
    };
    const size_t start = 100;
    const std::vector<float> burst = noiseBurst(256);
    for (const Row& r : rows) {
        ctx.sampleRate = r.rate;
        Delays d{ctx};
        // Full mix removes the dry signal, which would otherwise correlate best at lag 0, and zero
        // feedback leaves a single echo to find.
        setLine(0, r.time1, 0.0f, 1.0f);
        setLine(1, r.time2, 0.0f, 1.0f);
        // Leaves room for the whole burst even at the largest lag searched, so that no candidate
        // is judged on a shortened sum.
        const size_t frames = start + burst.size() + static_cast<size_t>(d.length()) + 8;
        std::vector<float> l(frames, 0.0f);
        std::copy(burst.begin(), burst.end(), l.begin() + static_cast<std::ptrdiff_t>(start));
        std::vector<float> rr = l;
        render(d, l, rr);
        const size_t maxLag = static_cast<size_t>(d.length());
        EXPECT_EQ(echoLag(l, burst, start, maxLag), r.lagLeft) << "DelTime1 " << r.time1 << " at " << r.rate;
        EXPECT_EQ(echoLag(rr, burst, start, maxLag), r.lagRight) << "DelTime2 " << r.time2 << " at " << r.rate;
    }
}

TEST_F(DelaysTest, DelTimeZeroEchoesTheVeryNextFrame) {
    Delays d{ctx};
    setLine(0, 0.0f, 0.0f, 1.0f);
    setLine(1, 0.0f, 0.0f, 1.0f);
    std::vector<float> l(20, 0.0f), r(20, 0.0f);
    // The channels get impulses at different frames and with different signs, so a leak from one
    // into the other would show.
    l[10] = 1.0f;
    r[12] = -0.5f;
    render(d, l, r);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(l[i], i == 11 ? 1.0f : 0.0f, test::kDelayGainTolerance) << i;
        EXPECT_NEAR(r[i], i == 13 ? -0.5f : 0.0f, test::kDelayGainTolerance) << i;
    }
    EXPECT_EQ(d.line(0).writePosition, 0);
    EXPECT_EQ(d.line(0).readPosition, 0);
}

TEST_F(DelaysTest, MixSplitsDryAndEcho) {
    // wet = DelMix from 0.5 up, 2 DelMix^2 below; dry = 1 - wet. With a one-frame
    // echo the impulse's frame carries dry and the next frame wet.
    struct Row {
        float mix, wet, dry;
    };
    // At 0.25 the wet part is 2 * 0.0625 = 0.125 and the dry part 0.875. Both formulas give 0.5 at
    // a mix of 0.5, so the curve has no jump there.
    const Row rows[] = {{0.0f, 0.0f, 1.0f}, {0.25f, 0.125f, 0.875f}, {0.4f, 0.32f, 0.68f},
                        {0.5f, 0.5f, 0.5f}, {0.8f, 0.8f, 0.2f},      {1.0f, 1.0f, 0.0f}};
    for (const Row& row : rows) {
        Delays d{ctx};
        setLine(0, 0.0f, 0.0f, row.mix);
        setLine(1, 0.0f, 0.0f, row.mix);
        std::vector<float> l(20, 0.0f), r(20, 0.0f);
        l[10] = 1.0f;
        r[10] = -1.0f;
        render(d, l, r);
        EXPECT_NEAR(l[10], row.dry, test::kDelayGainTolerance) << "mix " << row.mix;
        EXPECT_NEAR(l[11], row.wet, test::kDelayGainTolerance) << "mix " << row.mix;
        EXPECT_NEAR(r[10], -row.dry, test::kDelayGainTolerance) << "mix " << row.mix;
        EXPECT_NEAR(r[11], -row.wet, test::kDelayGainTolerance) << "mix " << row.mix;
        EXPECT_NEAR(l[12], 0.0f, test::kDelayGainTolerance) << "mix " << row.mix;
    }
}

TEST_F(DelaysTest, SilentMixStillRecordsInputWithItsFeedback) {
    Delays d{ctx};
    setLine(0, 0.0f, 1.0f, 0.0f);
    std::vector<float> l(10, 0.0f), r(10, 0.0f);
    // Placed in the last frame, so that its echo, one frame later, falls at the start of the next
    // render, when the mix has been turned up.
    l[9] = 1.0f;
    render(d, l, r);
    EXPECT_NEAR(l[9], 1.0f, test::kDelayGainTolerance);  // passes unchanged
    // Dropping the feedback now does not alter what is already in the line: 1 from the input plus
    // 0.75 * 1 * 1 fed back from the output.
    setLine(0, 0.0f, 0.0f, 1.0f);
    std::vector<float> l2(2, 0.0f), r2(2, 0.0f);
    render(d, l2, r2);
    EXPECT_NEAR(l2[0], 1.75f, test::kDelayGainTolerance);  // x + 0.75 DelFeed out
}

TEST_F(DelaysTest, FullFeedbackRepeatsDecayByThreeQuarters) {
    struct Row {
        float time;
        size_t lag;
    };
    const Row rows[] = {{0.0f, 1}, {1.0f, 22050}};
    for (const Row& row : rows) {
        Delays d{ctx};
        setLine(0, row.time, 1.0f, 1.0f);
        setLine(1, row.time, 1.0f, 1.0f);
        const size_t start = 50;
        std::vector<float> l(start + 4 * row.lag + 1, 0.0f), r(l.size(), 0.0f);
        l[start] = 1.0f;
        render(d, l, r);
        float expected = 1.0f;
        // The first echo comes at full level, as feedback acts from the second one on: 1, 0.75,
        // 0.5625, 0.421875.
        for (size_t k = 1; k <= 4; ++k, expected *= 0.75f)
            EXPECT_NEAR(l[start + k * row.lag], expected, test::kDelayGainTolerance)
                << "DelTime " << row.time << " echo " << k;
        EXPECT_NEAR(l[start], 0.0f, test::kDelayGainTolerance);  // no dry part at DelMix 1
        // With a lag of 1 the following frame holds the second echo, so silence after the first
        // can be checked only for the long lag.
        if (row.lag > 1) {
            EXPECT_NEAR(l[start + row.lag + 1], 0.0f, test::kDelayGainTolerance);
        }
    }
}

TEST_F(DelaysTest, ResetClearsTheEchoesButKeepsThePositions) {
    Delays d{ctx};
    setLine(0, 1.0f, 0.5f, 1.0f);
    setLine(1, 1.0f, 0.5f, 1.0f);
    std::vector<float> l(60000, 0.0f), r(60000, 0.0f);
    l[100] = 1.0f;
    r[100] = 1.0f;
    // Stops after the impulse at 100 has been recorded but long before its echo is due at 22150,
    // so the reset has something to remove.
    render(d, l, r, 0, 1000);
    const int32_t write = d.line(0).writePosition, read = d.line(0).readPosition;
    d.reset();
    EXPECT_EQ(d.line(0).writePosition, write);
    EXPECT_EQ(d.line(0).readPosition, read);
    for (int c = 0; c < 2; ++c)
        for (float v : d.line(c).buffer) ASSERT_EQ(v, 0.0f);
    l[30000] = 1.0f;
    render(d, l, r, 1000, l.size() - 1000);
    EXPECT_LT(std::fabs(l[100 + 22050]), 1e-15f);  // the echo before the reset is gone
    EXPECT_LT(std::fabs(r[100 + 22050]), 1e-15f);
    EXPECT_NEAR(l[30000 + 22050], 1.0f, test::kDelayGainTolerance);  // separation kept
}

TEST_F(DelaysTest, ShortenedLoopWrapsBothPositionsIntoIt) {
    // After a long loop both positions lie beyond a loop of 441 frames; both wrap
    // to 0 at once, coincide, and echo a whole loop later.
    Delays d{ctx};
    setLine(0, 1.0f, 0.0f, 1.0f);
    std::vector<float> l(32000, 0.0f), r(32000, 0.0f);
    // By now the write position has gone round the line to 22050 + 30000 - 44100 = 7950 and the
    // read position stands at 30000, both far past 441.
    render(d, l, r, 0, 30000);
    setLine(0, 0.1f, 0.0f, 1.0f);  // loop trunc(44100 * 0.01) = 441
    // Comes 500 frames after the change, more than one new loop, so it is recorded once the
    // positions run inside the short loop.
    l[30500] = 1.0f;
    render(d, l, r, 30000, 2000);
    EXPECT_LT(d.line(0).writePosition, 441);
    EXPECT_LT(d.line(0).readPosition, 441);
    EXPECT_NEAR(l[30500 + 441], 1.0f, test::kDelayGainTolerance);
}

TEST_F(DelaysTest, TimesOutsideTheRangeStayInsideTheLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = noiseBurst(3000);
    // The time is squared, so the negative values turn positive, 1e30 goes beyond the range of a
    // float and -1e-30 comes down to 0. Converting NaN or a huge float to an integer is undefined
    // in C++, so the limit has to be applied before that.
    for (float time : {nan, inf, -inf, -2.0f, 7.0f, 1e30f, -1e-30f}) {
        Delays d{ctx};
        setLine(0, time, 0.5f, 0.7f);
        setLine(1, time, 0.5f, 0.7f);
        std::vector<float> l = in, r = in;
        render(d, l, r);
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(d.line(c).writePosition, 0) << time;
            EXPECT_LT(d.line(c).writePosition, d.length()) << time;
            EXPECT_GE(d.line(c).readPosition, 0) << time;
            EXPECT_LT(d.line(c).readPosition, d.length()) << time;
        }
        for (float v : l) ASSERT_TRUE(std::isfinite(v)) << time;
    }
}

TEST_F(DelaysTest, LaterRateChangeKeepsTheLines) {
    Delays d{ctx};
    // Changed after construction on purpose: the line keeps its 44100 frames, so the echo still
    // comes 22050 frames late, not 48000.
    ctx.sampleRate = 96000.0f;
    setLine(0, 1.0f, 0.0f, 1.0f);
    std::vector<float> l(23000, 0.0f), r(23000, 0.0f);
    l[10] = 1.0f;
    render(d, l, r);
    EXPECT_EQ(d.line(0).buffer.size(), 44100u);
    EXPECT_NEAR(l[10 + 22050], 1.0f, test::kDelayGainTolerance);
}

TEST_F(DelaysTest, RendersOnlyTheSliceAndFlipsTheGuardPerFrame) {
    Delays d{ctx};
    setLine(0, 0.0f, 0.3f, 0.6f);
    setLine(1, 0.0f, 0.3f, 0.6f);
    std::vector<float> l(64, 0.25f), r(64, -0.25f);
    const float guard = ctx.guard();
    // Covers frames 16 to 48. The count is odd so that one flip per frame leaves the guard with
    // the opposite sign; a flip per channel would make 66 and restore it.
    d.renderDelays(l.data(), r.data(), 16, 33);
    for (size_t i = 0; i < 64; ++i) {
        if (i >= 16 && i < 49) continue;
        EXPECT_EQ(l[i], 0.25f) << i;
        EXPECT_EQ(r[i], -0.25f) << i;
    }
    EXPECT_EQ(ctx.guard(), -guard);  // 33 flips
}

}  // namespace
}  // namespace veltrane
