/*
 * Serialises an Sf2Build description into the bytes of a SoundFont 2 file held in memory. Small
 * Bytes buffers collect the records, chunk and list wrap them in RIFF framing, and writeSf2 nests
 * the INFO, sdta and pdta lists in one outer chunk. Presets and instruments share one zone writer,
 * whose running counters supply the indices that link the tables. Sample headers take their
 * positions from sf2SampleStart, which has to agree with how the sample data is laid out.
 */
#include "sf2_writer.h"

#include <cstring>

namespace veltrane::test {

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    // Low byte first whatever the host's byte order; bits above the sixteenth are dropped.
    void u16(uint32_t v) {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    // Byte by byte: GCC's overflow check misreads a range insert into an empty
    // vector under ThreadSanitizer's instrumentation.
    void id(const char* s) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(s[i]));
    }
    void name(const std::string& s, std::size_t size) {
        // Pads with zeros or cuts to exactly size bytes, so a name that fills the field has no
        // terminator.
        for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void append(const std::vector<uint8_t>& other) { b.insert(b.end(), other.begin(), other.end()); }
};

std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body) {
    Bytes out;
    out.id(id);
    out.u32(static_cast<uint32_t>(body.size()));
    out.append(body);
    // The pad byte keeps the next chunk on an even offset and is not counted in the size: a 5-byte
    // body takes 14 bytes but states 5.
    if (body.size() & 1) out.u8(0);
    return out.b;
}

std::vector<uint8_t> list(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
    Bytes body;
    body.id(type);
    for (const auto& c : chunks) body.append(c);
    return chunk("LIST", body.b);
}

}  // namespace

// Counted in sample points, not bytes: after one sample of 100 points, the second starts at 100 +
// kSf2Gap.
uint32_t sf2SampleStart(const Sf2Build& build, std::size_t i) {
    uint32_t at = 0;
    for (std::size_t k = 0; k < i; ++k) at += static_cast<uint32_t>(build.samples[k].points.size()) + kSf2Gap;
    return at;
}

std::vector<uint8_t> writeSf2(const Sf2Build& build) {
    Bytes ifil;
    ifil.u16(2);
    ifil.u16(static_cast<uint32_t>(build.versionMinor));
    Bytes inam;
    inam.name("Test Font", 10);

    Bytes smpl;
    for (const Sf2BuildSample& s : build.samples) {
        for (const int16_t p : s.points) smpl.u16(static_cast<uint16_t>(p));
        // The gap follows the last sample too.
        for (uint32_t i = 0; i < kSf2Gap; ++i) smpl.u16(0);
    }
    std::vector<std::vector<uint8_t>> sdta{chunk("smpl", smpl.b)};
    if (!build.sm24.empty()) sdta.push_back(chunk("sm24", build.sm24));

    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    uint32_t bags = 0, gens = 0, mods = 0;
    const auto zones = [&](const std::vector<Sf2BuildZone>& list, Bytes& bag, Bytes& gen, Bytes& mod) {
        for (const Sf2BuildZone& z : list) {
            // Stores where the zone's entries begin; they end where the next bag's begin. Zones of
            // 2 and 3 generators store 0 and 2, and the closing bag stores 5.
            bag.u16(gens);
            bag.u16(mods);
            for (const Sf2Gen& g : z.gens) {
                gen.u16(g.oper);
                gen.u16(g.amount);
                ++gens;
            }
            for (int m = 0; m < z.modulators; ++m) {
                for (int k = 0; k < 5; ++k) mod.u16(0);
                ++mods;
            }
            ++bags;
        }
    };
    for (const Sf2BuildPreset& p : build.presets) {
        phdr.name(p.name, 20);
        phdr.u16(static_cast<uint32_t>(p.program));
        phdr.u16(static_cast<uint32_t>(p.bank));
        // Must be read before zones() advances it, as it is this preset's first bag.
        phdr.u16(bags);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        zones(p.zones, pbag, pgen, pmod);
    }
    // The closing record's bag index marks the end of the last preset's zones.
    phdr.name("EOP", 20);
    for (int i = 0; i < 2; ++i) phdr.u16(0);
    phdr.u16(bags);
    for (int i = 0; i < 3; ++i) phdr.u32(0);
    pbag.u16(gens);
    pbag.u16(mods);
    pgen.u32(0);
    pmod.b.resize(pmod.b.size() + 10, 0);

    // Instrument indices count within their own tables, so they restart once the preset tables are
    // closed.
    bags = gens = mods = 0;
    for (const Sf2BuildInstrument& in : build.instruments) {
        inst.name(in.name, 20);
        inst.u16(bags);
        zones(in.zones, ibag, igen, imod);
    }
    inst.name("EOI", 20);
    inst.u16(bags);
    ibag.u16(gens);
    ibag.u16(mods);
    igen.u32(0);
    imod.b.resize(imod.b.size() + 10, 0);

    for (std::size_t i = 0; i < build.samples.size(); ++i) {
        const Sf2BuildSample& s = build.samples[i];
        const uint32_t start = sf2SampleStart(build, i);
        shdr.name(s.name, 20);
        shdr.u32(start);
        shdr.u32(start + static_cast<uint32_t>(s.points.size()));
        // Loop points come in relative to the sample and are stored relative to the whole smpl
        // data.
        shdr.u32(start + s.loopStart);
        shdr.u32(start + s.loopEnd);
        shdr.u32(s.rate);
        shdr.u8(s.root);
        shdr.u8(static_cast<uint8_t>(s.correction));
        shdr.u16(s.link);
        shdr.u16(s.type);
    }
    shdr.name("EOS", 20);
    // 20 name bytes and these 26 make a full 46-byte header.
    shdr.b.resize(shdr.b.size() + 26, 0);

    Bytes riff;
    riff.id("sfbk");
    riff.append(list("INFO", {chunk("ifil", ifil.b), chunk("INAM", inam.b)}));
    riff.append(list("sdta", sdta));
    riff.append(list("pdta", {chunk("phdr", phdr.b), chunk("pbag", pbag.b), chunk("pmod", pmod.b),
                              chunk("pgen", pgen.b), chunk("inst", inst.b), chunk("ibag", ibag.b),
                              chunk("imod", imod.b), chunk("igen", igen.b), chunk("shdr", shdr.b)}));
    return chunk("RIFF", riff.b);
}

}  // namespace veltrane::test
