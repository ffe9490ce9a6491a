/*
 * Turns the bytes of a Standard MIDI File into one time-ordered list of channel messages, each
 * with its time in seconds. parseMidiFile checks the header, walks the chunks and gives each track
 * chunk its own TrackParser, which appends to event and tempo lists shared by the whole file.
 * Times are filled in last: a tempo change in one track also times the events of the others, so
 * TickClock needs the complete, sorted tempo list. The result is built in a local and moved out
 * only on success, so a failed parse leaves the caller's MidiFile as it was.
 */
#include "tools/render/midi_file.h"

#include <algorithm>
#include <cstdio>

namespace veltrane {

namespace {

uint32_t readBe32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; a plain uint8_t would promote to signed
    // int, and 0x80 << 24 does not fit there.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Data bytes after a channel status: program change and channel pressure carry one.
size_t channelDataBytes(uint8_t status) {
    // The low four bits hold the channel and are masked off: 0xC5 becomes 0xC0 and takes one data
    // byte, 0x93 becomes 0x90 and takes two.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

struct TempoEntry {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

// Reads one track chunk's bytes. `fileOffset` is where they start in the file,
// for messages only.
class TrackParser {
public:
    TrackParser(std::span<const uint8_t> data, size_t fileOffset, uint16_t track)
        : data_(data), fileOffset_(fileOffset), track_(track) {}

    // Appends to both lists as it goes, so after a false return they may hold part of the track.
    // pos_ is never rewound, so a parser serves for one call.
    bool parse(std::vector<MidiFileEvent>& events, std::vector<TempoEntry>& tempos, uint64_t& endTick,
               std::string& error) {
        uint64_t tick = 0;
        // Kept across meta and system-exclusive events: some writers rely on
        // that, and a data byte there has no other reading.
        uint8_t running = 0;
        while (pos_ < data_.size()) {
            // Errors give the place where the event's delta time starts, not the byte that failed.
            const size_t start = pos_;
            uint32_t delta = 0;
            if (!readNumber(delta)) return fail(error, start, "the delta time " + numberProblem_);
            tick += delta;
            if (pos_ >= data_.size()) return fail(error, start, "the track ends after a delta time");
            uint8_t status = data_[pos_];
            if (status & 0x80) {
                // Only a real status byte is consumed. Under running status pos_ stays put,
                // because the byte just seen is already the first data byte: after 90 3C 40, the
                // bytes 00 3E 40 give delta 0 and the message 90 3E 40.
                ++pos_;
            } else if (running != 0) {
                status = running;
            } else {
                return fail(error, start, "a data byte " + hexByte(status) + " with no status before it");
            }

            if (status < 0xF0) {
                running = status;
                const size_t count = channelDataBytes(status);
                // Comparing with the bytes left, rather than adding to pos_, cannot wrap, since
                // pos_ never passes the end of the data.
                if (data_.size() - pos_ < count) return fail(error, start, "the track ends inside a channel message");
                MidiFileEvent event;
                event.tick = tick;
                event.track = track_;
                event.size = static_cast<uint8_t>(1 + count);
                event.bytes[0] = status;
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t value = data_[pos_ + i];
                    // A set top bit marks a status byte. The check comes before push_back, so a
                    // broken message never reaches the list.
                    if (value & 0x80)
                        return fail(
                            error, start,
                            "status byte " + hexByte(value) + " where a data byte of " + hexByte(status) + " belongs");
                    event.bytes[1 + i] = value;
                }
                pos_ += count;
                events.push_back(event);
            } else if (status == 0xFF) {
                if (pos_ >= data_.size()) return fail(error, start, "the track ends inside a meta event");
                const uint8_t type = data_[pos_++];
                uint32_t length = 0;
                if (!readNumber(length)) return fail(error, start, "the meta event's length " + numberProblem_);
                if (length > data_.size() - pos_)
                    return fail(error, start,
                                "a meta event claims " + std::to_string(length) + " bytes, but the track holds " +
                                    std::to_string(data_.size() - pos_) + " more");
                if (type == 0x2F) {
                    // Anything after End of Track is not part of the track.
                    endTick = tick;
                    return true;
                }
                if (type == 0x51) {
                    // A longer payload is accepted: the first three bytes are used and the common
                    // skip below passes the rest. The bytes 07 A1 20 give 500000 microseconds, or
                    // 120 bpm.
                    if (length < 3)
                        return fail(error, start,
                                    "a tempo event holds " + std::to_string(length) + " bytes, 3 are needed");
                    const uint32_t tempo =
                        (uint32_t{data_[pos_]} << 16) | (uint32_t{data_[pos_ + 1]} << 8) | uint32_t{data_[pos_ + 2]};
                    // At a tempo of 0 ticks would take no time, and everything up to the next
                    // change would fall on one instant.
                    if (tempo == 0) return fail(error, start, "a tempo of 0 microseconds per quarter note");
                    tempos.push_back({tick, tempo});
                }
                pos_ += length;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!readNumber(length)) return fail(error, start, "the system-exclusive length " + numberProblem_);
                if (length > data_.size() - pos_)
                    return fail(error, start,
                                "a system-exclusive event claims " + std::to_string(length) +
                                    " bytes, but the track holds " + std::to_string(data_.size() - pos_) + " more");
                // The payload is skipped and not stored; system-exclusive data does not appear
                // among the events.
                pos_ += length;
            } else {
                // Reached by 0xF1 to 0xF6 and 0xF8 to 0xFE, which carry no length here that would
                // let the parser step over them.
                return fail(error, start, "status byte " + hexByte(status) + " does not belong in a file");
            }
        }
        endTick = tick;  // no End of Track: the track ends with its last event
        return true;
    }

private:
    // A variable-length number: at most four bytes of seven bits.
    bool readNumber(uint32_t& value) {
        // Each byte adds seven bits, high ones first, and a clear top bit ends the number: 81 48
        // gives (1 << 7) | 0x48 = 200. Four bytes reach at most 268435455, so the shift never
        // loses bits. On failure numberProblem_ holds the end of the sentence the caller begins.
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= data_.size()) {
                numberProblem_ = "runs past the end of the track";
                return false;
            }
            const uint8_t byte = data_[pos_++];
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80)) return true;
        }
        numberProblem_ = "is longer than four bytes";
        return false;
    }

    bool fail(std::string& error, size_t at, const std::string& what) const {
        // Tracks count from 1 in messages, and the offset is from the start of the file. The
        // answer is always false so that callers can return it directly.
        error = "track " + std::to_string(track_ + 1) + ", byte " + std::to_string(fileOffset_ + at) + ": " + what;
        return false;
    }

    // A view only; the caller's bytes must outlive the parser.
    std::span<const uint8_t> data_;
    size_t fileOffset_;
    uint16_t track_;
    size_t pos_ = 0;
    std::string numberProblem_;
};

// Seconds at a tick, through the tempo segments (or the fixed SMPTE rate).
class TickClock {
public:
    // Needs a division that passed checkDivision, or it may divide by zero, and tempos sorted by
    // tick, or the unsigned tick differences below would wrap.
    TickClock(int16_t division, const std::vector<TempoEntry>& tempos) {
        if (division < 0) {
            // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728
            // means 25 frames of 40 ticks, so 1 ms per tick. A rate of 29 stands for 29.97. Tempo
            // changes have no effect in this mode.
            const int framesPerSecond = -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8);
            const double rate = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
            smpteSecondsPerTick_ = 1.0 / (rate * (static_cast<uint16_t>(division) & 0xFF));
            return;
        }
        ticksPerQuarter_ = division;
        // The default tempo from tick 0 ensures that a segment is always there to look back to.
        segments_.push_back({0, 500000, 0.0});
        for (const TempoEntry& t : tempos) {
            Segment& last = segments_.back();
            // With 480 ticks per quarter and a change to 250000 at tick 960, the new segment
            // starts at 960 * 500000 / 480000000 = 1.0 s, and tick 1440 falls at 1.25 s.
            const double at = last.startSeconds + secondsIn(last, t.tick - last.startTick);
            if (t.tick == last.startTick) {
                last.microsecondsPerQuarter = t.microsecondsPerQuarter;  // the later change at one tick wins
            } else {
                segments_.push_back({t.tick, t.microsecondsPerQuarter, at});
            }
        }
    }

    double seconds(uint64_t tick) const {
        if (smpteSecondsPerTick_ > 0.0) return static_cast<double>(tick) * smpteSecondsPerTick_;
        // Finds the first segment starting after the tick; the one before it applies. A tick
        // exactly on a change thus belongs to the new segment.
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.startTick; });
        const Segment& s = *(it - 1);  // the first segment starts at tick 0
        return s.startSeconds + secondsIn(s, tick - s.startTick);
    }

private:
    struct Segment {
        uint64_t startTick;
        uint32_t microsecondsPerQuarter;
        double startSeconds;
    };

    double secondsIn(const Segment& s, uint64_t ticks) const {
        return static_cast<double>(ticks) * s.microsecondsPerQuarter / (1.0e6 * ticksPerQuarter_);
    }

    int ticksPerQuarter_ = 480;
    double smpteSecondsPerTick_ = 0.0;
    std::vector<Segment> segments_;
};

bool checkDivision(int16_t division, std::string& error) {
    if (division == 0) {
        error = "the header's time division is 0";
        return false;
    }
    if (division > 0) return true;
    const int framesPerSecond = -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8);
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) {
        error = "the header's SMPTE rate of " + std::to_string(framesPerSecond) +
                " frames per second is not 24, 25, 29 or 30";
        return false;
    }
    if ((static_cast<uint16_t>(division) & 0xFF) == 0) {
        error = "the header's SMPTE division has 0 ticks per frame";
        return false;
    }
    return true;
}

}  // namespace

bool parseMidiFile(std::span<const uint8_t> bytes, MidiFile& file, std::string& error) {
    constexpr size_t kChunkHeader = 8;
    if (bytes.size() < kChunkHeader || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) {
        error = "not a Standard MIDI File (no MThd header)";
        return false;
    }
    const uint32_t headerLength = readBe32(bytes.data() + 4);
    // The three fields below end at byte 14, which this check and the next one guarantee.
    if (headerLength < 6) {
        error = "the MThd header claims " + std::to_string(headerLength) + " bytes, 6 are needed";
        return false;
    }
    if (headerLength > bytes.size() - kChunkHeader) {
        error = "the MThd header claims " + std::to_string(headerLength) + " bytes, but the file holds " +
                std::to_string(bytes.size() - kChunkHeader) + " more";
        return false;
    }
    MidiFile result;
    result.format = readBe16(bytes.data() + 8);
    result.trackCount = readBe16(bytes.data() + 10);
    result.division = static_cast<int16_t>(readBe16(bytes.data() + 12));
    if (result.format > 1) {
        error = "format " + std::to_string(result.format) + " is not supported (formats 0 and 1 are)";
        return false;
    }
    if (result.trackCount == 0) {
        error = "the header announces no tracks";
        return false;
    }
    if (!checkDivision(result.division, error)) return false;

    std::vector<TempoEntry> tempos;
    uint64_t endTick = 0;
    // A header longer than 6 bytes is stepped over by its own length.
    size_t pos = kChunkHeader + headerLength;
    int tracksRead = 0;
    // Only track chunks count, and bytes after the last announced track are not looked at.
    while (tracksRead < result.trackCount) {
        const size_t left = bytes.size() - pos;
        if (left < kChunkHeader) {
            error = "the header announces " + std::to_string(result.trackCount) + " tracks, but the file ends after " +
                    std::to_string(tracksRead);
            return false;
        }
        const bool isTrack = std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "MTrk");
        const uint32_t length = readBe32(bytes.data() + pos + 4);
        if (length > left - kChunkHeader) {
            error = std::string(isTrack ? "track " + std::to_string(tracksRead + 1) : "a chunk") + " at byte " +
                    std::to_string(pos) + " claims " + std::to_string(length) + " bytes, but the file holds " +
                    std::to_string(left - kChunkHeader) + " more";
            return false;
        }
        const size_t dataStart = pos + kChunkHeader;
        // Set from the chunk's length before parsing, so an early End of Track or a skipped chunk
        // still leads to the next header.
        pos = dataStart + length;
        if (!isTrack) continue;  // chunks of other kinds are skipped, as the format allows
        uint64_t trackEnd = 0;
        TrackParser parser(bytes.subspan(dataStart, length), dataStart, static_cast<uint16_t>(tracksRead));
        if (!parser.parse(result.events, tempos, trackEnd, error)) return false;
        endTick = std::max(endTick, trackEnd);
        ++tracksRead;
    }

    // Tracks were read one after the other; a stable sort keeps track order at equal ticks.
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(result.events.begin(), result.events.end(), byTick);
    // TickClock relies on this order. At equal ticks the later track's tempo comes last and wins.
    std::stable_sort(tempos.begin(), tempos.end(), byTick);

    const TickClock clock(result.division, tempos);
    for (MidiFileEvent& e : result.events) e.seconds = clock.seconds(e.tick);
    // Changes sharing a tick are all listed here, though the clock keeps only the last.
    for (const TempoEntry& t : tempos) result.tempoChanges.push_back({t.tick, t.microsecondsPerQuarter});
    result.endSeconds = clock.seconds(endTick);
    file = std::move(result);
    return true;
}

}  // namespace veltrane
