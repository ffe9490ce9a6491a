/*
 * Turns planar float blocks into a WAV, FLAC or Ogg Vorbis file through libsndfile. open() settles
 * the format and refuses bad combinations before it creates the replacing file, write()
 * interleaves and encodes block by block, and commit() closes the encoder before it puts the file
 * in place. libsndfile reaches the descriptor through the callbacks below, which share a FileIo
 * with the writer. The first write error is kept there and is preferred over the library's own
 * text in messages.
 */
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

#include "platform/os/replacing_file.h"

namespace veltrane {

namespace {

// A dot counts only after the last slash: "Take.WAV" gives "wav", while "mix.v2/take" gives an
// empty string because its dot belongs to the folder.
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // outside ASCII would be as plain char.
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
            // Float would come out as 24-bit here, but open() refuses FLAC with float before it
            // asks for a format.
            return SF_FORMAT_FLAC | (format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        case Container::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;  // Vorbis has no sample width
    }
    return 0;
}

// What failed, in words a user acts on.
std::string writeErrorText(int error) { return error == ENOSPC ? "no space left on the device" : std::strerror(error); }

// libsndfile writes through these, so that the cause of a failed write is
// known: its own message for one is "Unspecified internal error".
sf_count_t fileLength(void* user) {
    auto* io = static_cast<FileIo*>(user);
    struct stat st {};
    return ::fstat(io->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t seekFile(sf_count_t offset, int whence, void* user) {
    return ::lseek(static_cast<FileIo*>(user)->fd, offset, whence);
}

sf_count_t readFile(void* out, sf_count_t count, void* user) {
    const ssize_t n = ::read(static_cast<FileIo*>(user)->fd, out, static_cast<size_t>(count));
    // The library expects a count of bytes, so a failed read is reported as 0, like the end of the
    // file, and io->error is left alone.
    return n < 0 ? 0 : n;
}

// Loops because write() may take fewer bytes than asked. Of 4096 bytes, a first call that takes
// 1000 is followed by one for 3096 from offset 1000. A signal that interrupts a call just repeats
// it. The return value is short only after an error.
sf_count_t writeFile(const void* bytes, sf_count_t count, void* user) {
    auto* io = static_cast<FileIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(io->fd, static_cast<const char*>(bytes) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Keeps the first cause, since later failures may merely follow from it. A write that
            // takes 0 bytes sets no errno and is counted as a full device.
            if (io->error == 0) io->error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}

sf_count_t tellFile(void* user) { return ::lseek(static_cast<FileIo*>(user)->fd, 0, SEEK_CUR); }

SF_VIRTUAL_IO fileCallbacks() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = fileLength;
    io.seek = seekFile;
    io.read = readFile;
    io.write = writeFile;
    io.tell = tellFile;
    return io;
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
    // A failed stat is no error here, because the target need not exist yet.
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

    // An unnamed file in the target's folder, so that a killed render leaves
    // nothing; a new file gets the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string why;
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter());
    // The mask takes permission bits away: with a umask of 022, 0666 becomes 0644.
    writer->replacing_ = ReplacingFile::open(path, 0666 & ~mask, why);
    if (!writer->replacing_) {
        error = "cannot write " + path + ": " + why;
        return nullptr;
    }
    writer->path_ = path;
    writer->channels_ = channels;
    writer->io_.fd = writer->replacing_->descriptor();
    SF_VIRTUAL_IO callbacks = fileCallbacks();
    // The library keeps the address of io_ and passes it to each callback, so the writer must stay
    // at one place in memory while file_ is open. Living on the heap and being uncopyable gives it
    // that.
    writer->file_ = sf_open_virtual(&callbacks, SFM_WRITE, &info, &writer->io_);
    if (!writer->file_) {
        // With no handle to ask, sf_strerror(nullptr) gives the text of the failed open.
        error = "cannot write " + path + ": " +
                (writer->io_.error != 0 ? writeErrorText(writer->io_.error) : sf_strerror(nullptr));
        return nullptr;  // the temporary file goes with the writer
    }
    // Samples beyond full scale are clipped, not wrapped, in the integer formats.
    sf_command(writer->file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return writer;
}

AudioFileWriter::~AudioFileWriter() {
    // Closing may still write through io_ and its descriptor, and this body runs before replacing_
    // is destroyed. After commit() file_ is null and nothing is closed twice.
    if (file_) sf_close(file_);
}

std::string AudioFileWriter::failure(const char* libraryText) const {
    return "cannot write " + path_ + ": " + (io_.error != 0 ? writeErrorText(io_.error) : libraryText);
}

bool AudioFileWriter::write(const float* const* channels, size_t frames, std::string& error) {
    if (!file_) {
        error = "cannot write " + path_ + ": the file is closed";
        return false;
    }
    const size_t width = static_cast<size_t>(channels_);
    interleaved_.resize(frames * width);
    // Planar to interleaved: with two channels, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < width; ++c) interleaved_[f * width + c] = channels[c][f];
    const auto wanted = static_cast<sf_count_t>(frames);
    // io_.error is tested even when the full count comes back. Nothing resets it, so after one
    // failed write each later write() and commit() fails too.
    if (sf_writef_float(file_, interleaved_.data(), wanted) != wanted || io_.error != 0) {
        error = failure(sf_strerror(file_));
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
    // The encoders write their last pages here.
    const int closed = sf_close(file_);
    // Cleared before the result is examined, since the handle is gone even when closing failed.
    // The destructor then skips it, and a later write() or commit() reports a closed file.
    file_ = nullptr;
    if (closed != 0 || io_.error != 0) {
        error = failure(sf_error_number(closed));
        return false;
    }
    std::string why;
    // Reached only when the encoder closed without an error, so an incomplete file does not
    // replace the old one.
    if (!replacing_->commit(why)) {
        error = "cannot write " + path_ + ": " + why;
        return false;
    }
    return true;
}

}  // namespace veltrane
