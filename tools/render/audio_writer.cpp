#include "tools/render/audio_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace veltrane {

namespace {

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

int sndfileFormat(Container container, SampleFormat format) {
    switch (container) {
        case Container::Wav:
            return SF_FORMAT_WAV | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                                    : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                    : SF_FORMAT_FLOAT);
        case Container::Flac:
            return SF_FORMAT_FLAC | (format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        case Container::Ogg:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;  // Vorbis has no sample width
    }
    return 0;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<Container> containerForPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "wav") return Container::Wav;
    if (ext == "flac") return Container::Flac;
    if (ext == "ogg" || ext == "oga") return Container::Ogg;
    return std::nullopt;
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path, int channels, int sampleRate,
                                                       SampleFormat format, std::string& error) {
    const auto container = containerForPath(path);
    if (!container) {
        error = "cannot tell the audio format of " + path + " from its extension (use .wav, .flac or .ogg)";
        return nullptr;
    }
    if (*container == Container::Flac && format == SampleFormat::Float) {
        error = "FLAC holds 16- or 24-bit samples, not float: use --format 16 or 24";
        return nullptr;
    }
    if (channels < 1) {
        error = "nothing to write: the plug-in has no outputs";
        return nullptr;
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return nullptr;
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(*container, format);
    if (!sf_format_check(&info)) {
        error = "cannot write " + path + ": libsndfile refuses " + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz in this format";
        return nullptr;
    }

    // A hidden name beside the target, so the final rename stays in one file system.
    std::string pattern = folderOf(path) + "/." + baseName(path) + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes the file private; give the result the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter());
    writer->path_ = path;
    writer->temporaryPath_ = pattern;
    writer->channels_ = channels;
    writer->file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!writer->file_) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        ::close(fd);
        return nullptr;  // the destructor removes the temporary file
    }
    // Samples beyond full scale are clipped, not wrapped, in the integer formats.
    sf_command(writer->file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return writer;
}

AudioFileWriter::~AudioFileWriter() {
    if (file_) sf_close(file_);
    if (!committed_ && !temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

bool AudioFileWriter::write(const float* const* channels, size_t frames, std::string& error) {
    if (!file_) {
        error = "cannot write " + path_ + ": the file is closed";
        return false;
    }
    const size_t width = static_cast<size_t>(channels_);
    interleaved_.resize(frames * width);
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < width; ++c) interleaved_[f * width + c] = channels[c][f];
    const auto wanted = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_, interleaved_.data(), wanted) != wanted) {
        error = "cannot write " + path_ + ": " + sf_strerror(file_);
        return false;
    }
    framesWritten_ += frames;
    return true;
}

bool AudioFileWriter::commit(std::string& error) {
    if (!file_) {
        error = "cannot write " + path_ + ": the file is closed";
        return false;
    }
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        error = "cannot write " + path_ + ": " + sf_error_number(closed);
        return false;
    }
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace veltrane
