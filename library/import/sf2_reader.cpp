/*
 * Parses a SoundFont 2 file held in memory into samples, instruments and presets, and converts
 * ranges of its sample points to floats. readSoundFont walks the RIFF chunks, collects the INFO,
 * sdta and pdta lists in whatever order they come, and hands the nine pdta tables to readHydra.
 * That builds the lists from the bottom up, because each zone's reference is checked against the
 * length of the list below it. Sizes and indices are checked before the records they lead to are
 * read, and the first error ends the parse with a message naming the place.
 */
#include "library/import/sf2_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace veltrane::import {

namespace {

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters. The
// caller makes sure that the bytes exist.
uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t dword(const uint8_t* p) {
    // Widened before the shift, since a top byte of 128 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Messages are one line of text, whatever bytes a name or an id holds.
std::string printable(const uint8_t* p, std::size_t n) {
    std::string text(reinterpret_cast<const char*>(p), n);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

bool isId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
std::string idText(const uint8_t* p) { return printable(p, 4); }

// A name field: at most `size` bytes, ended by the first zero.
std::string fixedName(const uint8_t* p, std::size_t size) {
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    std::string name = printable(p, n);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Borrows from the file's bytes and is valid only as long as they are. id points at the four id
// bytes of the header; body leaves out the header and any pad byte.
struct Chunk {
    const uint8_t* id;
    std::span<const uint8_t> body;
};

// The chunks inside `area`, each size checked against the bytes left. A pad
// byte after an odd size may be missing at the very end.
bool chunksOf(std::span<const uint8_t> area, const std::string& where, std::vector<Chunk>& chunks, std::string& error) {
    std::size_t at = 0;
    while (at < area.size()) {
        if (area.size() - at < 8) {
            error = where + ": a chunk header cut short at byte " + std::to_string(at);
            return false;
        }
        const uint32_t size = dword(area.data() + at + 4);
        // Compared with the bytes left instead of adding size to the position, so a huge claimed
        // size cannot wrap around. The header check above keeps the subtraction from going below
        // zero.
        if (size > area.size() - at - 8) {
            error = where + ": chunk '" + idText(area.data() + at) + "' claims " + std::to_string(size) + " bytes, " +
                    std::to_string(area.size() - at - 8) + " are left";
            return false;
        }
        chunks.push_back({area.data() + at, area.subspan(at + 8, size)});
        // Chunks start at even offsets: a body of 5 bytes advances by 8 + 5 + 1 = 14. If the last
        // pad byte is missing, the position ends one past the area and the loop stops.
        at += 8 + size + (size & 1);
    }
    return true;
}

// The hydra's nine sub-chunks, each a whole number of fixed-size records.
struct Hydra {
    // Indexed by the enumeration below; each span points into the file's bytes.
    std::span<const uint8_t> part[9];
};
struct HydraPart {
    const char* id;
    std::size_t recordSize;
    bool mayBeEmpty;  // the modulator and generator lists; every other list ends in a terminal record
};
// One row per sub-chunk, in the order of the enumeration below.
constexpr std::array<HydraPart, 9> kHydraParts = {{
    {"phdr", 38, false},
    {"pbag", 4, false},
    {"pmod", 10, true},
    {"pgen", 4, true},
    {"inst", 22, false},
    {"ibag", 4, false},
    {"imod", 10, true},
    {"igen", 4, true},
    {"shdr", 46, false},
}};
// Each value indexes both Hydra::part and kHydraParts, so a changed order would read a table with
// another table's record size.
enum { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr };

// Rounds down; readHydra refuses tables with a partial record before it relies on these counts.
std::size_t records(const Hydra& h, int part) { return h.part[part].size() / kHydraParts[part].recordSize; }
// Does not check i, so callers must keep it below records().
const uint8_t* record(const Hydra& h, int part, std::size_t i) {
    return h.part[part].data() + i * kHydraParts[part].recordSize;
}

// Zones of a preset or instrument: bags first..last-1, each its generators and
// modulators, every index checked to rise and to stay inside its table.
bool readZones(const Hydra& h, int bagPart, int genPart, int modPart, std::size_t first, std::size_t last,
               const std::string& where, std::vector<Sf2Zone>& zones, std::string& error) {
    const std::size_t bags = records(h, bagPart);
    // Record `last` is not a zone itself but marks where the previous one ends, so it must exist
    // too: with 10 records, last may be at most 9. Equal first and last give no zones and succeed.
    if (first > last || last >= bags) {
        error = where + ": zone index " + std::to_string(last) + " beyond the " + std::to_string(bags) +
                " records of " + kHydraParts[bagPart].id;
        return false;
    }
    for (std::size_t b = first; b < last; ++b) {
        const uint8_t* bag = record(h, bagPart, b);
        const uint8_t* next = record(h, bagPart, b + 1);
        // A bag holds only the starts of its generators and modulators; the next bag's starts are
        // its ends. With generator starts 0, 3 and 7, the first zone takes generators 0 to 2 and
        // the second 3 to 6.
        const std::size_t g0 = word(bag), g1 = word(next), m0 = word(bag + 2), m1 = word(next + 2);
        // An end may equal the record count because it is exclusive. Equal start and end are valid
        // and give a zone with an empty list.
        if (g0 > g1 || g1 > records(h, genPart) || m0 > m1 || m1 > records(h, modPart)) {
            error = where + " zone " + std::to_string(b - first) + ": generator or modulator index outside " +
                    kHydraParts[genPart].id + "/" + kHydraParts[modPart].id;
            return false;
        }
        Sf2Zone zone;
        // Only the number of modulators is kept, not their contents.
        zone.modulators = m1 - m0;
        for (std::size_t g = g0; g < g1; ++g) {
            const uint8_t* gen = record(h, genPart, g);
            zone.generators.push_back({word(gen), word(gen + 2)});
        }
        zones.push_back(std::move(zone));
    }
    return true;
}

// Every generator `oper` (instrument or sampleID) of the zones names one of the
// `count` records of its table.
bool referencesFit(const std::vector<Sf2Zone>& zones, uint16_t oper, std::size_t count, const std::string& where,
                   const char* table, std::string& error) {
    // The count leaves out the terminal record: with 12 samples, 0 to 11 pass and 12 fails. A zone
    // without such a generator passes.
    for (const Sf2Zone& zone : zones)
        for (const Sf2Generator& g : zone.generators)
            if (g.oper == oper && g.amount >= count) {
                error = where + ": " + (oper == 53 ? "sample " : "instrument ") + std::to_string(g.amount) +
                        " beyond the " + std::to_string(count) + " " + table;
                return false;
            }
    return true;
}

// The two lists whose records own zones: a header list, its bags, their
// generators and modulators, and the generator that names a record of the list
// below (an instrument's sample, a preset's instrument).
struct ZonedList {
    // Positions in Hydra::part. With them, one routine reads the zones of both instruments and
    // presets.
    int header, bag, gen, mod;
    std::size_t bagIndexAt;  // byte offset of the first bag's index in a header record
    uint16_t reference;
    const char* referenced;  // the list below, as errors name it
};
// The bag index follows the 20-byte name in an instrument header; in a preset header, program and
// bank come between them, hence 24.
constexpr ZonedList kInstrumentList{kInst, kIbag, kIgen, kImod, 20, 53, "sample headers"};
constexpr ZonedList kPresetList{kPhdr, kPbag, kPgen, kPmod, 24, 41, "instruments"};

// Record i's zones: its bags up to the next record's first, every reference
// inside the `referencedCount` records of the list below.
bool readRecordZones(const Hydra& h, const ZonedList& list, std::size_t i, std::size_t referencedCount,
                     const std::string& where, std::vector<Sf2Zone>& zones, std::string& error) {
    const uint8_t* r = record(h, list.header, i);
    // Record i + 1 must exist. The callers stop before the terminal record, which thus supplies
    // the end of the last real one.
    const uint8_t* next = record(h, list.header, i + 1);
    return readZones(h, list.bag, list.gen, list.mod, word(r + list.bagIndexAt), word(next + list.bagIndexAt), where,
                     zones, error) &&
           referencesFit(zones, list.reference, referencedCount, where, list.referenced, error);
}

// Checks all nine tables first, since everything after that computes record addresses and counts
// from them. On failure, out keeps the entries read up to then.
bool readHydra(const Hydra& h, SoundFont& out, std::string& error) {
    for (int p = 0; p < 9; ++p) {
        const HydraPart& part = kHydraParts[p];
        if (h.part[p].size() % part.recordSize != 0) {
            error = std::string("pdta ") + part.id + ": " + std::to_string(h.part[p].size()) +
                    " bytes are not whole records of " + std::to_string(part.recordSize);
            return false;
        }
        // The counts below subtract one for the terminal record, which would wrap to a huge number
        // on an empty table. A table with the terminal record alone is accepted and gives no
        // entries.
        if (records(h, p) == 0 && !part.mayBeEmpty) {
            error = std::string("pdta ") + part.id + ": no records";
            return false;
        }
    }
    const std::size_t sampleCount = records(h, kShdr) - 1;
    for (std::size_t s = 0; s < sampleCount; ++s) {
        const uint8_t* r = record(h, kShdr, s);
        Sf2Sample sample;
        sample.name = fixedName(r, 20);
        // Start, end and loop points are copied as they stand, without a check against the sample
        // data; soundFontFrames tests the range it is asked for.
        sample.start = dword(r + 20);
        sample.end = dword(r + 24);
        sample.loopStart = dword(r + 28);
        sample.loopEnd = dword(r + 32);
        sample.rate = dword(r + 36);
        sample.originalPitch = r[40];
        // A signed byte: 0xFB reads as -5.
        sample.pitchCorrection = static_cast<int8_t>(r[41]);
        sample.link = word(r + 42);
        sample.type = word(r + 44);
        out.samples.push_back(std::move(sample));
    }
    // Instruments come after the samples and before the presets, because each step needs the count
    // from the one before to check its references.
    const std::size_t instrumentCount = records(h, kInst) - 1;
    for (std::size_t i = 0; i < instrumentCount; ++i) {
        const uint8_t* r = record(h, kInst, i);
        Sf2Instrument instrument;
        instrument.name = fixedName(r, 20);
        const std::string where = "instrument " + std::to_string(i) + " '" + instrument.name + "'";
        if (!readRecordZones(h, kInstrumentList, i, sampleCount, where, instrument.zones, error)) return false;
        out.instruments.push_back(std::move(instrument));
    }
    const std::size_t presetCount = records(h, kPhdr) - 1;
    for (std::size_t i = 0; i < presetCount; ++i) {
        const uint8_t* r = record(h, kPhdr, i);
        Sf2Preset preset;
        preset.name = fixedName(r, 20);
        preset.program = word(r + 20);
        preset.bank = word(r + 22);
        const std::string where =
            "preset " + std::to_string(preset.bank) + ":" + std::to_string(preset.program) + " '" + preset.name + "'";
        if (!readRecordZones(h, kPresetList, i, instrumentCount, where, preset.zones, error)) return false;
        out.presets.push_back(std::move(preset));
    }
    return true;
}

}  // namespace

// Clears out first, so nothing from an earlier call remains; after a false return it may be partly
// filled.
bool readSoundFont(std::span<const uint8_t> bytes, SoundFont& out, std::string& error) {
    out = SoundFont{};
    if (bytes.size() < 12 || !isId(bytes.data(), "RIFF") || !isId(bytes.data() + 8, "sfbk")) {
        error = "byte 0: not a RIFF sfbk (SoundFont 2) file";
        return false;
    }
    const uint32_t riffSize = dword(bytes.data() + 4);
    // The claimed size counts from byte 8 and includes the four bytes of the form type, hence the
    // minimum of 4 and the area of riffSize - 4 from byte 12. A file of 1000 bytes may claim at
    // most 992; bytes beyond the claim are ignored.
    if (riffSize < 4 || riffSize > bytes.size() - 8) {
        error = "RIFF header: claims " + std::to_string(riffSize) + " bytes, the file holds " +
                std::to_string(bytes.size() - 8);
        return false;
    }
    std::vector<Chunk> top;
    if (!chunksOf(bytes.subspan(12, riffSize - 4), "RIFF sfbk", top, error)) return false;

    bool haveInfo = false, haveSdta = false, havePdta = false;
    Hydra hydra;
    // Presence is tracked apart from the spans, because a modulator or generator table may be
    // empty but its chunk must still be there.
    bool hydraParts[9] = {};
    for (const Chunk& list : top) {
        // Top-level chunks of other kinds are skipped, as are lists of unknown type below.
        if (!isId(list.id, "LIST")) continue;
        if (list.body.size() < 4) {
            error = "LIST chunk: shorter than its type";
            return false;
        }
        const std::string type = idText(list.body.data());
        std::vector<Chunk> subs;
        if (!chunksOf(list.body.subspan(4), "LIST " + type, subs, error)) return false;
        if (type == "INFO") {
            haveInfo = true;
            for (const Chunk& c : subs) {
                if (isId(c.id, "ifil") && c.body.size() >= 4) {
                    out.versionMajor = word(c.body.data());
                    out.versionMinor = word(c.body.data() + 2);
                } else if (isId(c.id, "INAM")) {
                    out.name = fixedName(c.body.data(), c.body.size());
                }
            }
        } else if (type == "sdta") {
            haveSdta = true;
            for (const Chunk& c : subs) {
                // Cut to whole 16-bit points: 7 bytes become 6.
                if (isId(c.id, "smpl")) out.smpl = c.body.subspan(0, c.body.size() & ~std::size_t{1});
                if (isId(c.id, "sm24")) out.sm24 = c.body;
            }
        } else if (type == "pdta") {
            havePdta = true;
            for (const Chunk& c : subs)
                for (int p = 0; p < 9; ++p)
                    if (isId(c.id, kHydraParts[p].id)) {
                        // If an id occurs twice, the later chunk replaces the earlier one.
                        hydra.part[p] = c.body;
                        hydraParts[p] = true;
                    }
        }
    }
    if (!haveInfo || !haveSdta || !havePdta) {
        error = std::string("RIFF sfbk: no ") + (!haveInfo ? "INFO" : !haveSdta ? "sdta" : "pdta") + " list";
        return false;
    }
    if (out.versionMajor != 2) {
        error = "INFO ifil: version " + std::to_string(out.versionMajor) + "." + std::to_string(out.versionMinor) +
                ", not a SoundFont 2";
        return false;
    }
    for (int p = 0; p < 9; ++p)
        if (!hydraParts[p]) {
            error = std::string("pdta: no ") + kHydraParts[p].id + " chunk";
            return false;
        }
    // 24-bit points exist from 2.04 on, one low byte per point of smpl.
    const std::size_t points = out.smpl.size() / 2;
    // Dropped as a whole when it is too short, so a non-empty sm24 has a byte for each point.
    // hasDeepSamples and soundFontFrames depend on this.
    if (out.versionMinor < 4 || out.sm24.size() < points) out.sm24 = {};
    return readHydra(hydra, out, error);
}

bool hasDeepSamples(const SoundFont& font) { return !font.sm24.empty(); }

// start and end count sample points, with end exclusive. An empty, reversed or out-of-bounds range
// gives an empty result, not a shortened one.
std::vector<float> soundFontFrames(const SoundFont& font, int64_t start, int64_t end) {
    std::vector<float> frames;
    // The first two tests make end positive before it is cast to unsigned, where a negative value
    // would turn into a huge one.
    if (start < 0 || end <= start || static_cast<uint64_t>(end) > font.smpl.size() / 2) return frames;
    frames.resize(static_cast<std::size_t>(end - start));
    const bool deep = hasDeepSamples(font);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t point = static_cast<std::size_t>(start) + i;
        const int high = static_cast<int16_t>(word(font.smpl.data() + 2 * point));
        // Both depths share the 24-bit scale. The low byte is unsigned and adds to the signed high
        // part: -1 with 255 gives -256 + 255 = -1.
        const int value = deep ? high * 256 + font.sm24[point] : high * 256;
        // Dividing by 2^23 maps -32768 * 256 to exactly -1.0, while the largest value, 8388607,
        // stays just below 1.0.
        frames[i] = static_cast<float>(value / 8388608.0);
    }
    return frames;
}

}  // namespace veltrane::import
