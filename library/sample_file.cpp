/*
 * Turns raw 16-bit sample bytes into a zone ready to play. readSampleFile drives the rest: it
 * reads frames from a ByteSource, drops loop points that do not fit, conditions the frames and,
 * for a looped zone, cross-fades either the loop's join or the whole sample. Conditioning comes
 * first, so the cross-fades blend frames already normalised and faded. The caller's guard is
 * passed by reference into each rewrite, so its sign carries on from one file to the next.
 */
#include "library/sample_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

namespace veltrane {

namespace {

// The floats nearest to 1/44 and 1/4410; the fades accumulate them in float.
constexpr float kFadeInStep = std::bit_cast<float>(0x3CBA2E8Cu);
constexpr float kFadeOutStep = std::bit_cast<float>(0x396DC5B8u);
static_assert(kFadeInStep == 1.0f / 44.0f && kFadeOutStep == 1.0f / 4410.0f);

// One frame scaled by `factor` in double precision and truncated toward zero.
inline int16_t rewrite(int16_t frame, float factor, float& guard) {
    // Guard aside, a frame of 16384 with factor 32767 / 16384 gives about 0.99997 * 32767,
    // truncated to 32766.
    const double value =
        (static_cast<double>(frame) / 32768.0 * static_cast<double>(factor) + static_cast<double>(guard)) * 32767.0;
    guard = -guard;
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

}  // namespace

std::size_t MemorySource::read(unsigned char* out, std::size_t size) {
    const std::size_t count = std::min(size, bytes_.size() - offset_);
    if (count > 0) std::memcpy(out, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
}

FileSource::FileSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

std::size_t FileSource::read(unsigned char* out, std::size_t size) {
    return file_ ? std::fread(out, 1, size, file_) : 0;
}

std::size_t readSampleFrames(ByteSource& source, std::span<int16_t> out) {
    unsigned char bytes[kSampleReadFrames * 2];
    std::size_t frames = 0;
    std::size_t pending = 0;  // a byte left over from a read that ended mid-frame
    while (frames < out.size()) {
        // After a read of 3 bytes, one frame is stored and the third byte moves to bytes[0]. The
        // next read lands behind it and asks for one byte less, so neither the buffer nor out is
        // overrun.
        const std::size_t want = std::min(kSampleReadFrames, out.size() - frames) * 2 - pending;
        const std::size_t got = source.read(bytes + pending, want);
        if (got == 0) break;
        const std::size_t total = pending + got;
        for (std::size_t i = 0; i + 1 < total; i += 2)
            out[frames++] = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        pending = total % 2;
        if (pending) bytes[0] = bytes[total - 1];
    }
    return frames;
}

void conditionSample(std::span<int16_t> frames, bool fadeOut, float& guard, std::uint32_t fadeInFrames) {
    const std::size_t n = frames.size();
    int peak = 0;
    // Held as int, because the magnitude of -32768 does not fit in 16 bits.
    for (const int16_t frame : frames) peak = std::max(peak, std::abs(static_cast<int>(frame)));
    if (peak > 0) {  // all-zero data has nothing to normalise
        const float factor = static_cast<float>(32767.0 / peak);
        for (int16_t& frame : frames) frame = rewrite(frame, factor, guard);
    }

    float rise = 0.0f;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, fadeInFrames); ++i) {
        frames[i] = rewrite(frames[i], rise, guard);
        rise += kFadeInStep;
    }

    if (fadeOut && n >= kFadeOutFrames) {
        float fall = 1.0f;
        for (std::size_t i = n - kFadeOutFrames; i < n; ++i) {
            frames[i] = rewrite(frames[i], fall, guard);
            fall -= kFadeOutStep;
        }
    }
}

bool loopCrossfade(std::span<int16_t> frames) {
    const std::size_t n = frames.size();
    if (n < 2) return false;
    // A separate array, because each output frame needs a weighted input frame from about half the
    // length away.
    const std::unique_ptr<int16_t[]> weighted(new (std::nothrow) int16_t[n]);
    if (!weighted) return false;

    const std::size_t h = n / 2;
    const double half = static_cast<double>(h);
    // With 8 frames the weights are 0, 1/4, 1/2, 3/4, 1, 3/4, 1/2, 1/4. Frame 0 of the result is
    // then half of old frame 4, and frame 7 is mostly old frame 3, so the wrap follows the
    // original order.
    for (std::size_t i = 0; i < n; ++i) {
        const double frame = frames[i];
        const double value =
            i < h ? frame * static_cast<double>(i) / half : frame * (1.0 - static_cast<double>(i - h) / half);
        weighted[i] = static_cast<int16_t>(std::trunc(value));
    }
    // Each half is truncated toward zero before the sum, as integer division does.
    for (std::size_t i = 0; i < n; ++i) frames[i] = static_cast<int16_t>(weighted[i] / 2 + weighted[(h + i) % n] / 2);
    return true;
}

void loopJoinCrossfade(std::span<int16_t> frames, std::uint32_t loopStart, std::uint32_t loopEnd, bool continuous) {
    if (loopEnd <= loopStart || loopEnd > frames.size()) return;
    // For a loop from 100 to 1000 the fade is min(441, 100, 450) = 100 frames, so 900 to 999 blend
    // with 0 to 99. The half-loop limit keeps the rewritten frames inside the loop.
    const std::uint32_t fade = std::min({kLoopJoinFrames, loopStart, (loopEnd - loopStart) / 2});
    for (std::uint32_t j = 0; j < fade; ++j) {
        // Toward the end of the loop the frames become those that lead into its start.
        const double t = (j + 1.0) / (fade + 1.0) * (std::numbers::pi / 2.0);
        const double mixed = frames[loopEnd - fade + j] * std::cos(t) + frames[loopStart - fade + j] * std::sin(t);
        // Equal-power weights can add up to about 1.41, so two loud frames may exceed 16 bits.
        frames[loopEnd - fade + j] = static_cast<int16_t>(std::clamp(std::lround(mixed), -32768l, 32767l));
    }
    // Done after the blend, so the copies match the finished loop. The modulo repeats loops
    // shorter than 3 frames.
    if (continuous)
        for (std::uint32_t j = 0; j < kReadAheadFrames && loopEnd + j < frames.size(); ++j)
            frames[loopEnd + j] = frames[loopStart + j % (loopEnd - loopStart)];
}

void readSampleFile(SampleZone& zone, int16_t* block, std::uint32_t capacity, ByteSource& source, float& guard) {
    const std::span<int16_t> frames(block, readSampleFrames(source, std::span<int16_t>(block, capacity)));
    const auto n = static_cast<std::uint32_t>(frames.size());
    const std::uint32_t playable = n >= kReadAheadFrames ? n - kReadAheadFrames : 0;
    // 10000 frames leave 9997 playable, so a loop ending at 9998 is cleared.
    if (zone.loopEnd <= zone.loopStart || zone.loopEnd > playable) zone.loopStart = zone.loopEnd = 0;
    const bool innerLoop = zone.looped && zone.loopEnd > 0;
    if (innerLoop) {
        // A sustain loop plays on to the end after the release: fade that end
        // out when the fade lies wholly after the loop.
        const bool fadeOut =
            zone.loopSustain && n >= kFadeOutFrames && n - kFadeOutFrames >= zone.loopEnd + kReadAheadFrames;
        conditionSample(frames, fadeOut, guard, std::min(kFadeInFrames, zone.loopStart));
        loopJoinCrossfade(frames, zone.loopStart, zone.loopEnd, !zone.loopSustain);
    } else {
        conditionSample(frames, !zone.looped, guard);
        if (zone.looped) loopCrossfade(frames);
    }

    // The zone only points at block; the caller keeps ownership and must hold it as long as the
    // zone is used.
    zone.data = block;
    zone.frameCount = n;
    zone.playLength = n >= kReadAheadFrames ? n - kReadAheadFrames : 0;
}

}  // namespace veltrane
