#pragma once

// Audio files through libsndfile. The samples go to a temporary file in the
// target's folder that is renamed over the target only when everything was
// written, so a failed render never leaves half a file or spoils an old one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace veltrane {

enum class SampleFormat { Pcm16, Pcm24, Float };

enum class Container { Wav, Flac, Ogg };

// From the path's extension (.wav, .flac, .ogg or .oga, any case); none for others.
std::optional<Container> containerForPath(const std::string& path);

class AudioFileWriter {
public:
    // Checks the combination, then opens the temporary file. Null with one line in `error`.
    static std::unique_ptr<AudioFileWriter> open(const std::string& path, int channels, int sampleRate,
                                                 SampleFormat format, std::string& error);

    // Removes the temporary file unless commit() succeeded.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // `channels` holds one array of `frames` floats per channel.
    bool write(const float* const* channels, size_t frames, std::string& error);
    // Closes the file and puts it in place of the target.
    bool commit(std::string& error);

    uint64_t framesWritten() const { return framesWritten_; }

private:
    AudioFileWriter() = default;

    std::string path_;
    std::string temporaryPath_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    uint64_t framesWritten_ = 0;
    bool committed_ = false;
    std::vector<float> interleaved_;
};

}  // namespace veltrane
