/*
 * Builds a complete SoundFont in memory and returns its bytes. `onePreset` makes three LIST chunks
 * (information, sample frames, preset tables), joins them after "sfbk" and wraps the result in
 * RIFF. The helpers pass strings upward: numbers become little-endian bytes, `chunk` puts an id
 * and a size before them, and `list` groups finished chunks. The tables refer to each other by
 * index, so a record added to one shifts the numbers needed in the others.
 */
#pragma once

// A SoundFont 2 file of one preset (bank 0, program 0) playing one mono
// 16-bit sample over the whole keyboard, unlooped, at the root key given:
// enough for FluidSynth to play what a test knows the pitch of.

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

class SoundFontBytes {
public:
    static std::vector<uint8_t> onePreset(const std::vector<int16_t>& sample, int sampleRate, int rootKey) {
        std::vector<uint8_t> info =
            list("INFO", {chunk("ifil", word16(2) + word16(1)), chunk("isng", text("EMU8000", 8)),
                          chunk("INAM", text("Measure test", 14))});
        std::string frames;
        for (int16_t s : sample) frames += word16(static_cast<uint16_t>(s));
        frames += std::string(46 * 2, '\0');  // the zero frames a sample is followed by
        std::vector<uint8_t> sdta = list("sdta", {chunk("smpl", frames)});

        // Each record takes 38 bytes, and the table must close with a terminal one. The bag index
        // 1 in "EOP" marks where the zones of preset 0 stop, leaving it zone 0 alone.
        const std::string phdr = text("Sine", 20) + word16(0) + word16(0) + word16(0) + word32(0) + word32(0) +
                                 word32(0) + text("EOP", 20) + word16(0) + word16(0) + word16(1) + word32(0) +
                                 word32(0) + word32(0);
        const std::string pbag = word16(0) + word16(0) + word16(1) + word16(0);
        const std::string pmod(10, '\0');
        const std::string pgen = word16(kInstrument) + word16(0) + word16(0) + word16(0);
        const std::string inst = text("Sine", 20) + word16(0) + text("EOI", 20) + word16(1);
        const std::string ibag = word16(0) + word16(0) + word16(1) + word16(0);
        const std::string imod(10, '\0');
        const std::string igen = word16(kSampleId) + word16(0) + word16(0) + word16(0);
        const auto frameCount = static_cast<uint32_t>(sample.size());
        // The end frame leaves out the 46 zero frames. Loop points are stored although no
        // generator turns looping on: 100 frames give 8 and 92. A sample needs at least 16 frames
        // to keep them in order, since the subtraction is unsigned.
        const std::string shdr = text("sine", 20) + word32(0) + word32(frameCount) + word32(8) +
                                 word32(frameCount - 8) + word32(static_cast<uint32_t>(sampleRate)) +
                                 std::string(1, static_cast<char>(rootKey)) + std::string(1, '\0') + word16(0) +
                                 word16(kMonoSample) + text("EOS", 46);
        std::vector<uint8_t> pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                                                  chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                                  chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)});

        std::string body = "sfbk";
        for (const auto* part : {&info, &sdta, &pdta}) body.append(part->begin(), part->end());
        const std::string riff = "RIFF" + word32(static_cast<uint32_t>(body.size())) + body;
        return std::vector<uint8_t>(riff.begin(), riff.end());
    }

private:
    static constexpr uint16_t kInstrument = 41;
    static constexpr uint16_t kSampleId = 53;
    static constexpr uint16_t kMonoSample = 1;

    static std::string word16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
    static std::string word32(uint32_t v) {
        return word16(static_cast<uint16_t>(v & 0xFFFF)) + word16(static_cast<uint16_t>(v >> 16));
    }
    // `s` padded with zeros to `size` bytes.
    static std::string text(const std::string& s, std::size_t size) {
        std::string out = s.substr(0, size);
        out.resize(size, '\0');
        return out;
    }
    // The size field leaves out the pad byte, but an enclosing list counts it, because it measures
    // the finished string: 3 bytes of data give size 3 and 12 bytes in all.
    static std::string chunk(const std::string& id, const std::string& data) {
        std::string out = id + word32(static_cast<uint32_t>(data.size())) + data;
        if (data.size() % 2 == 1) out += '\0';
        return out;
    }
    static std::vector<uint8_t> list(const std::string& type, const std::vector<std::string>& chunks) {
        std::string body = type;
        for (const std::string& c : chunks) body += c;
        const std::string out = chunk("LIST", body);
        return std::vector<uint8_t>(out.begin(), out.end());
    }
};

}  // namespace veltrane::test
