#pragma once

// Audio files through libsndfile. The samples go to an unnamed file in the
// target's folder (platform/os/replacing_file.h) that takes the target's place
// only when everything was written, so a failed or killed render never leaves
// half a file, spoils an old one or leaves a temporary file behind.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace veltrane {

class ReplacingFile;

// The descriptor libsndfile writes to, and the first write error met on it.
struct FileIo {
    int fd = -1;
    int error = 0;
};

enum class SampleFormat { Pcm16, Pcm24, Float };

enum class Container { Wav, Flac, Ogg };

// From the path's extension (.wav, .flac, .ogg or .oga, any case); none for others.
std::optional<Container> containerForPath(const std::string& path);

class AudioFileWriter {
public:
    // Checks the combination, then opens the temporary file. Null with one line in `error`.
    static std::unique_ptr<AudioFileWriter> open(const std::string& path, int channels, int sampleRate,
                                                 SampleFormat format, std::string& error);

    // Discards the temporary file unless commit() succeeded.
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
    // One line for a failed write: the cause met on the descriptor, else libsndfile's text.
    std::string failure(const char* libraryText) const;

    std::string path_;
    std::unique_ptr<ReplacingFile> replacing_;
    FileIo io_;
    sf_private_tag* file_ = nullptr;  // closed before replacing_ goes
    int channels_ = 0;
    uint64_t framesWritten_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace veltrane
