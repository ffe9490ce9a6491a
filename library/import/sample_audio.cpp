/*
 * Decodes an audio file held in memory into interleaved float frames through libsndfile, and cuts
 * stretches out of the result. decodeAudio wraps the bytes in a cursor that the callbacks read and
 * move, refuses a file by its header before it allocates the frames, then reads them and the
 * file's first loop. cutClip works on a finished clip and takes its range on trust, so the caller
 * checks it first.
 */
#include "library/import/sample_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace veltrane::import {

namespace {

// libsndfile reads through these from memory.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    // Read position in bytes; seek and read both keep it within 0..size.
    sf_count_t at = 0;
};

sf_count_t length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    // An offset past either end is clamped instead of failing, so the answer can differ from the
    // position asked for.
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : size + offset;
    f->at = std::clamp<sf_count_t>(to, 0, size);
    return f->at;
}

sf_count_t read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // Near the end this gives a short count and at the end 0, which libsndfile takes as the end of
    // the file.
    const sf_count_t n = std::min(count, static_cast<sf_count_t>(f->bytes.size()) - f->at);
    if (n <= 0) return 0;
    std::memcpy(out, f->bytes.data() + f->at, static_cast<std::size_t>(n));
    f->at += n;
    return n;
}

// Fills the write slot of SF_VIRTUAL_IO; the file is opened for reading only.
sf_count_t write(const void*, sf_count_t, void*) { return 0; }
sf_count_t tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// The answer decides whether buildSet may copy the values as 16-bit ones or has to scale and
// dither them. The mask drops the container, so a WAV and an AIFF with the same coding answer
// alike.
bool deepFormat(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610: return false;
        default: return true;  // 24 and 32 bits, float, and the compressed formats that decode to more than 16
    }
}

}  // namespace

bool decodeAudio(std::span<const uint8_t> bytes, Clip& out, std::string& error) {
    out = Clip{};
    MemoryFile file{bytes};
    SF_VIRTUAL_IO io{length, seek, read, write, tell};
    SF_INFO info{};
    // libsndfile keeps the pointer to `file`, so the handle must be closed before this function
    // returns.
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        error = std::string("not audio that can be read: ") + sf_strerror(nullptr);
        return false;
    }
    bool ok = true;
    if (info.channels < 1 || info.channels > 2) {
        error = std::to_string(info.channels) + " channels (mono and stereo samples only)";
        ok = false;
    } else if (info.frames <= 0 || info.samplerate <= 0) {
        error = "no audio frames";
        // The count comes from the header, so it is limited to 268435456 frames before memory is
        // sized by it.
        ok = false;
    } else if (info.frames > (int64_t{1} << 28)) {
        error = std::to_string(info.frames) + " frames, far more than a sample holds";
        ok = false;
    }
    if (ok) {
        out.channels = info.channels;
        out.rate = info.samplerate;
        out.deep = deepFormat(info.format);
        out.frames.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        // Integer samples come out divided by their full scale: a 16-bit 16384 reads as 0.5.
        sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        const sf_count_t got = sf_readf_float(sf, out.frames.data(), info.frames);
        if (got <= 0) {
            error = "the audio data cannot be decoded";
            ok = false;
        } else {
            // A truncated file can yield fewer frames than its header promises; the unread rest is
            // cut off.
            out.frames.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
            SF_INSTRUMENT instrument{};
            // An empty or reversed loop leaves both points at -1. The end is not compared with the
            // frames read; buildSet does that for a region that loops.
            if (sf_command(sf, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
                instrument.loop_count > 0 && instrument.loops[0].end > instrument.loops[0].start) {
                out.loopStart = instrument.loops[0].start;
                out.loopEnd = instrument.loops[0].end;
            }
        }
    }
    sf_close(sf);
    return ok;
}

Clip cutClip(const Clip& clip, int64_t from, int64_t to) {
    Clip out;
    out.channels = clip.channels;
    out.rate = clip.rate;
    out.deep = clip.deep;
    const auto c = static_cast<std::size_t>(clip.channels);
    out.frames.assign(clip.frames.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(from) * c),
                      clip.frames.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(to) * c));
    if (clip.loopEnd > clip.loopStart && clip.loopStart >= 0) {
        out.loopStart = clip.loopStart - from;
        out.loopEnd = clip.loopEnd - from;
    }
    return out;
}

}  // namespace veltrane::import
