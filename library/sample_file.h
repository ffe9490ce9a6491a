#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "engine/sample_zone.h"

namespace veltrane {

inline constexpr std::size_t kSampleReadFrames = 1024;  // frames asked for per read
inline constexpr std::uint32_t kFadeInFrames = 44;      // 1 ms at 44100 Hz
inline constexpr std::uint32_t kFadeOutFrames = 4410;   // 100 ms at 44100 Hz
inline constexpr std::uint32_t kReadAheadFrames = 3;    // frames kept after playLength for interpolation

// Where sample bytes come from: a file, or memory handed in by a test or fuzzer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `size` bytes into `out`; 0 at the end.
    virtual std::size_t read(unsigned char* out, std::size_t size) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::size_t read(unsigned char* out, std::size_t size) override;

private:
    std::span<const unsigned char> bytes_;
    std::size_t offset_ = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    std::size_t read(unsigned char* out, std::size_t size) override;

private:
    std::FILE* file_ = nullptr;
};

// Reads complete little-endian 16-bit frames, 1024 per read, until the source
// ends or `out` is full; an odd last byte is ignored. A file that grew since its
// size was taken is thus read only as far as its block reaches.
std::size_t readSampleFrames(ByteSource& source, std::span<int16_t> out);

// Normalises the frames to the 16-bit peak, fades in over 44 frames and, with
// `fadeOut` and at least 4410 frames, fades out over the last 4410. Every
// rewritten frame adds the denormal guard, whose sign flips after each frame.
// `fadeInFrames` is 44 but for a loop that starts sooner: the fade stops at the
// loop's start, so it is not heard again at every pass.
void conditionSample(std::span<int16_t> frames, bool fadeOut, float& guard, std::uint32_t fadeInFrames = kFadeInFrames);

// Adds the sample to itself shifted by half its length with complementary
// triangular weights, so that its end joins its start. Fewer than 2 frames, or
// no memory for the work array: the frames stay as they are and the answer is
// false.
bool loopCrossfade(std::span<int16_t> frames);

// Cross-fades the frames just before loopEnd with those just before loopStart
// (equal power, at most kLoopJoinFrames, no longer than the frames before the
// loop or half the loop), so the wrap from loopEnd - 1 to loopStart joins
// without a jump; the attack before the loop is left as it is. A continuous
// loop's three frames after loopEnd become its first three, which the reader
// interpolates into at the wrap.
inline constexpr std::uint32_t kLoopJoinFrames = 441;  // 10 ms at 44100 Hz
void loopJoinCrossfade(std::span<int16_t> frames, std::uint32_t loopStart, std::uint32_t loopEnd, bool continuous);

// Fills `zone` from `source` into `block` (room for `capacity` frames): reads,
// conditions (fading out unless zone.looped), cross-fades a looped sample, and
// sets data, frameCount and playLength (frames read minus 3, or 0). Loop points
// that do not fit the frames read (the end past playLength, or not after the
// start) are cleared, so the zone loops its whole sample as before.
void readSampleFile(SampleZone& zone, int16_t* block, std::uint32_t capacity, ByteSource& source, float& guard);

}  // namespace veltrane
