#pragma once

// The per-frame loop of the vector voice stage, written once over an
// instruction set's operations. Included only by voices_simd_sse2.cpp and
// voices_simd_avx2.cpp, each after defining its `Isa` in an anonymous
// namespace, so every instantiation stays inside its own translation unit and
// is compiled for that unit's instruction set alone.
//
// Each lane repeats its voice's scalar reader (voices.cpp) operation for
// operation: every product and sum is rounded where the reader rounds it, so a
// voice's states come out bit for bit the same. Only the sum of the voices into
// the output pair is formed in another order.

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/voices_simd.h"

namespace veltrane {
namespace {

// fn(0), fn(1) .. fn(U - 1), unrolled.
template <int U, class Fn>
inline void each(Fn&& fn) {
    [&]<int... u>(std::integer_sequence<int, u...>) { (fn(u), ...); }
    (std::make_integer_sequence<int, U>{});
}

// Frames per block of the passes below.
constexpr uint32_t kBlockFrames = 16;

// Each block of frames runs in three passes, so that no sample load waits in
// line behind a filter's feedback, one long chain per voice:
// 1. per register: the coefficient smoother, the resonance gain and the read
//    point (index and fraction);
// 2. per lane, one voice at a time: both frames of the interpolation in one
//    32-bit load;
// 3. per register: interpolation, shaper, filter, amplitude and the sum.
// Positions only change between calls (at loop wraps), never inside one.
template <class Isa, int U, bool Distorted, bool Wrap>
void renderLanes(const VoiceLanes& v, uint32_t begin, uint32_t end, float* left, float* right) {
    using F = typename Isa::F;
    using I = typename Isa::I;
    constexpr int W = Isa::kWidth;
    constexpr int L = U * W;

    F a[U], b[U], c[U], d[U], co[U], amp[U];
    I pos[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        const int o = u * W;
        a[u] = Isa::load(v.a + o);
        b[u] = Isa::load(v.b + o);
        c[u] = Isa::load(v.c + o);
        d[u] = Isa::load(v.d + o);
        co[u] = Isa::load(v.cutoff + o);
        amp[u] = Isa::load(v.amp + o);
        pos[u] = Isa::loadi(v.position + o);
    }

    const F smooth = Isa::set1(0.99f);
    const F one = Isa::set1(1.0f);
    const F half = Isa::set1(0.5f);
    const F sampleScale = Isa::set1(1.0f / 32768.0f);
    // floorToInt rounds to 1/65536 before it floors: a fraction this close to 1
    // belongs to the next frame.
    const F roundsUp = Isa::set1(1.0f - 1.0f / 131072.0f);
    const F signBit = Isa::set1(-0.0f);
    const F minusTenth = Isa::set1(-0.1f);
    const F resoGain = Isa::set1(v.resoGain);
    const F dry = Isa::set1(v.dry);
    const F amount = Isa::set1(v.amount);
    const I nextMinusThis = Isa::set1i(0x0001FFFF);  // 16-bit weights +1 (high), -1 (low)

    // Per frame of the block and lane.
    alignas(32) float coBlock[kBlockFrames][L];  // smoothed coefficient
    alignas(32) float kBlock[kBlockFrames][L];   // resonance gain
    alignas(32) float fracBlock[kBlockFrames][L];
    alignas(32) int32_t idxBlock[kBlockFrames][L];
    alignas(32) int32_t pairBlock[kBlockFrames][L];  // data[idx] low, data[idx + 1] high

    for (uint32_t first = begin; first < end; first += kBlockFrames) {
        const uint32_t n = end - first < kBlockFrames ? end - first : kBlockFrames;

        for (uint32_t f = 0; f < n; ++f) {
            const I frame = Isa::set1i(static_cast<int32_t>(first + f));
#pragma GCC unroll 8
            for (int u = 0; u < U; ++u) {
                const int o = u * W;
                // Coefficient smoother and resonance gain: reso * 0.83 * (1 / (1 - c) + 1).
                co[u] = Isa::add(Isa::mul(co[u], smooth), Isa::load(v.cutoffStep + o));
                const F k = Isa::mul(resoGain, Isa::add(Isa::div(one, Isa::sub(one, co[u])), one));

                // Read point; x >= 0 in every lane, so truncation is the floor.
                const F x = Isa::mul(Isa::cvt(Isa::addi(pos[u], frame)), Isa::load(v.ratio + o));
                I idx = Isa::cvtt(x);
                F frac = Isa::sub(x, Isa::cvt(idx));
                const F up = Isa::cmpge(frac, roundsUp);
                idx = Isa::subi(idx, Isa::asInt(up));  // the mask is -1
                frac = Isa::sub(frac, Isa::andf(up, one));
                if constexpr (Wrap) {
                    const I m = Isa::loadi(v.wrapMask + o);
                    idx = Isa::selecti(m, Isa::loadi(v.wrapIndex + o), idx);
                    frac = Isa::andnotf(Isa::asFloat(m), frac);
                }
                Isa::store(coBlock[f] + o, co[u]);
                Isa::store(kBlock[f] + o, k);
                Isa::store(fracBlock[f] + o, frac);
                Isa::storei(idxBlock[f] + o, idx);
            }
        }

        // Inactive lanes read nothing at all: their read points may be anywhere.
        const auto readLane = [&](uint32_t lane) {
            const int16_t* data = v.data[lane];
            if (n == kBlockFrames) {
#pragma GCC unroll 16
                for (uint32_t f = 0; f < kBlockFrames; ++f)
                    std::memcpy(&pairBlock[f][lane], data + idxBlock[f][lane], 4);
            } else {
                for (uint32_t f = 0; f < n; ++f) std::memcpy(&pairBlock[f][lane], data + idxBlock[f][lane], 4);
            }
        };
        // Most batches have every lane active: a plain count then.
        if (v.reading == (L == 32 ? ~0u : (1u << L) - 1u)) {
            for (uint32_t lane = 0; lane < static_cast<uint32_t>(L); ++lane) readLane(lane);
        } else {
            std::memset(pairBlock, 0, sizeof pairBlock);
            for (uint32_t m = v.reading; m; m &= m - 1) readLane(static_cast<uint32_t>(__builtin_ctz(m)));
        }

        for (uint32_t f = 0; f < n; ++f) {
            // The guard flips every frame: it is read, not carried, so the
            // filter chains keep their registers. Blocks start at even frames.
            const float* guard = (f & 1u) ? v.guardFlipped : v.guard;
            // Each step for every register before the next step, so that the
            // processor's scheduler, which holds only so many instructions,
            // always sees the independent chains of several registers.
            F g[U], xi[U], cf[U], k[U], fb[U];
            each<U>([&](int u) {
                const int o = u * W;
                g[u] = Isa::load(guard + o);
                // The 1/32768 scale is a power of two, so applying it after the
                // interpolation rounds exactly as applying it to each frame.
                // s1 - s0 is exact in float, so it may as well be formed in int.
                const I pair = Isa::loadi(pairBlock[f] + o);
                const F s0 = Isa::cvt(Isa::sar16(Isa::shl16(pair)));
                const F step = Isa::cvt(Isa::madd16(pair, nextMinusThis));
                const F frac = Isa::load(fracBlock[f] + o);
                xi[u] = Isa::add(Isa::mul(Isa::add(s0, Isa::mul(frac, step)), sampleScale), g[u]);
                if constexpr (Distorted) {
                    const F square = Isa::xorf(minusTenth, Isa::andf(Isa::cmpgt(xi[u], Isa::zero()), signBit));
                    xi[u] = Isa::add(Isa::mul(dry, xi[u]), Isa::mul(amount, square));
                }
                cf[u] = Isa::load(coBlock[f] + o);
                k[u] = Isa::load(kBlock[f] + o);
                fb[u] = Isa::sub(one, cf[u]);
            });
            // Voice filter step.
            each<U>([&](int u) {
                a[u] = Isa::add(Isa::add(Isa::mul(fb[u], a[u]),
                                         Isa::mul(cf[u], Isa::add(Isa::mul(Isa::sub(a[u], b[u]), k[u]), xi[u]))),
                                g[u]);
            });
            each<U>([&](int u) { b[u] = Isa::add(Isa::add(Isa::mul(fb[u], b[u]), Isa::mul(cf[u], a[u])), g[u]); });
            each<U>([&](int u) {
                c[u] = Isa::add(
                    Isa::add(Isa::mul(fb[u], c[u]),
                             Isa::mul(cf[u], Isa::add(Isa::mul(half, b[u]), Isa::mul(k[u], Isa::sub(c[u], d[u]))))),
                    g[u]);
            });
            each<U>([&](int u) { d[u] = Isa::add(Isa::add(Isa::mul(fb[u], d[u]), Isa::mul(cf[u], c[u])), g[u]); });
            F sumL = Isa::zero();
            F sumR = Isa::zero();
            each<U>([&](int u) {
                const int o = u * W;
                amp[u] = Isa::add(Isa::add(Isa::mul(amp[u], smooth), Isa::load(v.ampStep + o)), g[u]);
                // An inactive lane's state may be anything, even NaN: it adds an exact 0.
                const F out = Isa::andf(Isa::add(Isa::mul(d[u], amp[u]), g[u]), Isa::loadMask(v.active + o));
                sumL = Isa::add(sumL, Isa::add(Isa::mul(Isa::load(v.gainLeft + o), out), g[u]));
                sumR = Isa::add(sumR, Isa::add(Isa::mul(Isa::load(v.gainRight + o), out), g[u]));
            });
            Isa::accumulate(sumL, sumR, left + first + f, right + first + f);
        }
    }

#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        const int o = u * W;
        // Inactive lanes keep what they held: another reader may have moved them.
        const F m = Isa::loadMask(v.active + o);
        Isa::store(v.a + o, Isa::select(m, a[u], Isa::load(v.a + o)));
        Isa::store(v.b + o, Isa::select(m, b[u], Isa::load(v.b + o)));
        Isa::store(v.c + o, Isa::select(m, c[u], Isa::load(v.c + o)));
        Isa::store(v.d + o, Isa::select(m, d[u], Isa::load(v.d + o)));
        Isa::store(v.cutoff + o, Isa::select(m, co[u], Isa::load(v.cutoff + o)));
        Isa::store(v.amp + o, Isa::select(m, amp[u], Isa::load(v.amp + o)));
        if ((end - begin) & 1u) {
            const F g = Isa::load(v.guard + o);
            Isa::store(v.guard + o, Isa::load(v.guardFlipped + o));
            Isa::store(v.guardFlipped + o, g);
        }
    }
}

// As many registers interleaved as the batch fills: the filter's feedback
// chain is long, and only independent voices in flight hide it.
template <class Isa, int... U>
void renderBatchOf(std::integer_sequence<int, U...>, const VoiceLanes& v, uint32_t laneCount, uint32_t begin,
                   uint32_t end, bool distorted, bool wrap, float* left, float* right) {
    using Frames = void (*)(const VoiceLanes&, uint32_t, uint32_t, float*, float*);
    static constexpr Frames kPlain[] = {&renderLanes<Isa, U + 1, false, false>...};
    static constexpr Frames kDistorted[] = {&renderLanes<Isa, U + 1, true, false>...};
    static constexpr Frames kWrapPlain[] = {&renderLanes<Isa, U + 1, false, true>...};
    static constexpr Frames kWrapDistorted[] = {&renderLanes<Isa, U + 1, true, true>...};
    const uint32_t registers = (laneCount + Isa::kWidth - 1) / Isa::kWidth;
    if (registers == 0 || registers > sizeof...(U)) return;
    const Frames* table = wrap ? (distorted ? kWrapDistorted : kWrapPlain) : (distorted ? kDistorted : kPlain);
    table[registers - 1](v, begin, end, left, right);
}

template <class Isa>
void renderBatch(const VoiceLanes& v, uint32_t laneCount, uint32_t begin, uint32_t end, bool distorted, float* left,
                 float* right) {
    renderBatchOf<Isa>(std::make_integer_sequence<int, Isa::kInterleave>{}, v, laneCount, begin, end, distorted, false,
                       left, right);
}

template <class Isa>
void renderBatchWrap(const VoiceLanes& v, uint32_t laneCount, uint32_t frame, bool distorted, float* left,
                     float* right) {
    renderBatchOf<Isa>(std::make_integer_sequence<int, Isa::kInterleave>{}, v, laneCount, frame, frame + 1, distorted,
                       true, left, right);
}

}  // namespace
}  // namespace veltrane
