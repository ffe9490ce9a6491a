/*
 * Carries a test through a round trip: a MIDI file is built in memory, written to a scratch folder
 * and given to a child program, and the WAV file it leaves is decoded into one float vector per
 * channel. SmfWriter gathers raw track bytes and adds chunk headers and sizes only when bytes() is
 * called, so track() has to come before the first event. runProgram drains both output streams
 * until they close and only then collects the exit code. runProgram, writeBytes and readWav report
 * failure through their results, which the tests must check.
 */
#include "test_render_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace veltrane::test {

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the six X's in place, so the string must be writable; on success it holds
    // the name of the new folder. On failure path_ stays empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-render-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // An empty path means no folder was made. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

ProgramRun runProgram(const std::vector<std::string>& argv, bool stderrTerminal) {
    ProgramRun run;
    int outPipe[2];
    int errFds[2];  // [0] read side, [1] the child's side
    // Close-on-exec keeps the child from inheriting these descriptors themselves. The copies that
    // dup2 makes on 1 and 2 do not carry the flag and survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (stderrTerminal) {
        // openpty returns the master side first, which matches the read side in errFds[0]. It has
        // no close-on-exec option, so the flag is set afterwards.
        if (::openpty(&errFds[0], &errFds[1], nullptr, nullptr, nullptr) != 0) return run;
        ::fcntl(errFds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(errFds[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(errFds, O_CLOEXEC) != 0) {
        return run;
    }

    std::vector<char*> args;
    // posix_spawn wants non-const pointers. They point into argv's own strings, which outlive the
    // call, and the list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
    pid_t pid = -1;
    const bool searchPath = argv[0].find('/') == std::string::npos;
    const int spawned = searchPath ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                   : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errFds[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errFds[0]);
        return run;
    }

    // Both streams are polled together, because a child blocked on a full stderr pipe would never
    // finish if the parent were waiting on stdout alone. The parent has closed its own write sides
    // by now; otherwise the end of a stream would never arrive.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                // End of a pipe, or EIO once a pseudo-terminal's last writer is gone.
                ::close(fds[i].fd);
                // poll skips negative descriptors, so -1 retires this entry while the other stream
                // goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Waiting also reaps the child. One ended by a signal fails WIFEXITED and keeps the exit code
    // -1.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SmfWriter& SmfWriter::track() {
    tracks_.emplace_back();
    return *this;
}

// Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top bit
// set on all but the last byte. 480 splits into 0x60 and 3, and comes out as 0x83 0x60. The do
// loop gives zero its one byte, and five groups cover 32 bits.
void SmfWriter::appendNumber(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

SmfWriter& SmfWriter::event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    appendNumber(tracks_.back(), delta);
    tracks_.back().insert(tracks_.back().end(), bytes);
    return *this;
}

// The tempo is stored as three big-endian bytes, so only the low 24 bits of us are kept: 500000
// becomes 07 A1 20.
SmfWriter& SmfWriter::tempo(uint32_t delta, uint32_t us) {
    return event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                         static_cast<uint8_t>(us)});
}

SmfWriter& SmfWriter::endOfTrack(uint32_t delta) { return event(delta, {0xFF, 0x2F, 0x00}); }

std::vector<uint8_t> SmfWriter::bytes() const {
    auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    auto be16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    // The header chunk's body is 6 bytes: format, track count and division, two bytes each.
    be32(out, 6);
    be16(out, static_cast<uint32_t>(format_));
    be16(out, static_cast<uint32_t>(tracks_.size()));
    be16(out, static_cast<uint32_t>(division_));
    for (const auto& t : tracks_) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        be32(out, static_cast<uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// Walks the RIFF chunks from offset 12 and returns at the first data chunk. The fmt chunk must
// come before it, since without one channels is still 0 and the file is refused; chunks of other
// kinds are skipped.
bool readWav(const std::string& path, WavData& wav) {
    const std::vector<uint8_t> b = readBytes(path);
    // Little-endian reads without a bounds check: callers first make sure that the bytes are
    // there.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    wav = WavData{};
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint32_t size = u32(pos + 4);
        const size_t body = pos + 8;
        // The loop condition ensures that body is at most b.size(), so the subtraction cannot
        // wrap, whereas pos + size might exceed the file.
        if (size > b.size() - body) return false;
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            wav.formatTag = static_cast<int>(u16(body));
            wav.channels = static_cast<int>(u16(body + 2));
            wav.sampleRate = static_cast<int>(u32(body + 4));
            wav.bitsPerSample = static_cast<int>(u16(body + 14));
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            if (wav.channels <= 0 || wav.bitsPerSample % 8 != 0 || wav.bitsPerSample == 0) return false;
            const size_t width = static_cast<size_t>(wav.bitsPerSample / 8);
            const size_t channels = static_cast<size_t>(wav.channels);
            // Rounds down, so an incomplete last frame is dropped: 10 bytes of 16-bit stereo give
            // 2 frames.
            const size_t frames = size / (width * channels);
            wav.samples.assign(channels, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f) {
                for (size_t c = 0; c < channels; ++c) {
                    const size_t at = body + (f * channels + c) * width;
                    float value = 0.0f;
                    if (wav.formatTag == 3 && width == 4) {
                        const uint32_t raw = u32(at);
                        std::memcpy(&value, &raw, 4);
                    } else if (wav.formatTag == 1 && width == 2) {
                        value = static_cast<int16_t>(u16(at)) / 32768.0f;
                    } else if (wav.formatTag == 1 && width == 3) {
                        // The three bytes go into the top of the word so that the shift back
                        // extends the sign: FF FF FF becomes -256, then -1.
                        const auto raw = static_cast<int32_t>((uint32_t{b[at]} << 8) | (uint32_t{b[at + 1]} << 16) |
                                                              (uint32_t{b[at + 2]} << 24));
                        value = static_cast<float>(raw >> 8) / 8388608.0f;
                    } else {
                        return false;
                    }
                    wav.samples[c][f] = value;
                }
            }
            return true;
        }
        // Chunks are padded to an even length that the size field leaves out: after a size of 5
        // the next one starts 6 bytes on.
        pos = body + size + (size & 1);
    }
    return false;
}

}  // namespace veltrane::test
