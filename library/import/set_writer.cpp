/*
 * Turns an ImportedSet into files under the installation folder and points one catalogue entry at
 * them. installSet drives the rest: it renders the definition and sample bytes in memory, hashes
 * them into a folder name and prepares the new catalogue text before it writes anything. The
 * samples go to disk first, then the definition, then the catalogue, so the catalogue does not
 * name the folder until its files are written. Angle brackets delimit the values in both text
 * formats, which is why set names have them removed by cleanSetName.
 */
#include "library/import/set_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/catalogue.h"
#include "platform/os/file_replace.h"

namespace veltrane::import {

namespace {

namespace fs = std::filesystem;

// Used for the folder on disk and for the prefix of catalogue entries; the cleanup in installSet
// relies on the two agreeing.
constexpr const char* kImportsFolder = "imports";

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// FNV-1a over one block. The caller passes the running hash in, so several blocks chain into one
// value; the first call starts from 2166136261.
uint32_t fnv1a(uint32_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Entry i's text: between the (i+1)-th "<" and the (i+1)-th ">", as the plug-in reads it.
std::vector<std::string> catalogueEntries(const std::string& text) {
    // The two searches advance independently, so a stray bracket shifts the pairing of what
    // follows. A pair whose close comes before its open still yields an empty entry, which keeps
    // the later indices aligned with the set numbers.
    std::vector<std::string> entries;
    std::size_t open = 0, close = 0;
    for (;;) {
        open = text.find('<', open);
        close = text.find('>', close);
        if (open == std::string::npos || close == std::string::npos) break;
        entries.push_back(close > open ? text.substr(open + 1, close - open - 1) : std::string());
        ++open;
        ++close;
    }
    return entries;
}

// Binary mode keeps the line endings as they are, since the catalogue is written back from this
// text.
bool readText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// Each zone writes 28 bracketed values in a fixed order, so a value added or dropped shifts all
// that follow. A bracket in a set or sample name would do the same. Every zone's sample index must
// lie inside set.samples; it is not checked here.
std::string definitionText(const ImportedSet& set) {
    std::string text = "<Veltrane multisample set " + set.name + ", imported> set tune <0>\n";
    int count = 0;
    for (const BuiltZone& z : set.zones) {
        const BuiltSample& sample = set.samples[z.sample];
        text += "\nzone " + std::to_string(++count) + ": <1> file <" + sample.name + "> looped <" +
                std::to_string(z.looped) + "> <0> frames <" + std::to_string(sample.frames.size()) + ">\n";
        text += "  loop start <" + std::to_string(z.loopStart) + "> end <" + std::to_string(z.loopEnd) + "> sustain <" +
                std::to_string(z.loopSustain) + "> spare <0> <0> <0> <0> <0> <0> <0> <0> <0>\n";
        text += "  keys <" + std::to_string(z.lowKey) + "> <" + std::to_string(z.highKey) + "> velocities <" +
                std::to_string(z.lowVelocity) + "> <" + std::to_string(z.highVelocity) + ">\n";
        text += "  gains <" + number(z.gainLeft) + "> <" + number(z.gainRight) + "> key offset <" +
                number(z.keyOffset) + "> tune <" + number(z.tuneOffset) + "> spare <0> <0> <0>\n";
    }
    return text + "\n<<<end>\n";
}

std::vector<unsigned char> sampleBytes(const BuiltSample& sample) {
    std::vector<unsigned char> bytes(sample.frames.size() * 2);
    for (std::size_t i = 0; i < sample.frames.size(); ++i) {
        // The unsigned copy makes the split independent of sign and host byte order: -2 becomes
        // 0xFFFE and is stored as FE FF.
        const auto word = static_cast<uint16_t>(sample.frames[i]);
        bytes[2 * i] = static_cast<unsigned char>(word & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    return bytes;
}

std::string cleanSetName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Tested as unsigned, so bytes from 128 up, such as those of UTF-8 letters, are kept; as
        // negative chars they would count as control characters.
        if (u < 32 || u == 127 || std::string_view("<>/\\:*?\"|").find(c) != std::string_view::npos) continue;
        out += c;
    }
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > 64) out.resize(64);
    return out.empty() ? "Imported" : out;
}

bool replaceCatalogueEntry(const std::string& catalogue, int set, const std::string& entry, std::string& out,
                           std::string& error) {
    std::size_t open = 0, close = 0;
    int i = 0;
    out.clear();
    // When the loop stops early, i is the number of whole entries passed, and the padding below
    // continues from it.
    for (; i <= set; ++i) {
        const std::size_t o = catalogue.find('<', open);
        const std::size_t c = catalogue.find('>', close);
        if (o == std::string::npos || c == std::string::npos || c < o) break;
        if (i == set) {
            // Both brackets and all text outside them stay as they were; only the text between
            // them changes.
            out = catalogue.substr(0, o + 1) + entry + catalogue.substr(c);
            break;
        }
        open = o + 1;
        close = c + 1;
    }
    // An entry replaced above leaves at least its two brackets in out, so empty means that the
    // entry was not reached.
    if (out.empty()) {
        // Fewer entries than the set's number (or brackets out of step): the
        // entries are added after the last whole one.
        std::string text = catalogue.substr(0, std::max(open, close));
        if (!text.empty() && text.back() != '\n') text += '\n';
        // With 3 whole entries and set 5, i is 3: empty entries 3 and 4 are added, then the new
        // one as entry 5.
        for (; i < set; ++i) text += "<>\n";
        out = text + "<" + entry + ">\n";
        if (catalogueEntries(out).size() != static_cast<std::size_t>(set) + 1) {
            error = "its brackets are out of step, so entry " + std::to_string(set) + " cannot be placed";
            return false;
        }
    }
    // Applies to both the replaced and the extended text. out is already filled when this fails,
    // so callers must go by the return value.
    if (out.size() > kCatalogueMaxBytes) {
        error = "it would grow past the " + std::to_string(kCatalogueMaxBytes) + " bytes the plug-in reads";
        return false;
    }
    return true;
}

bool installSet(const std::string& installFolder, int set, const ImportedSet& imported, std::string& where,
                std::string& error) {
    const fs::path root(installFolder);
    const fs::path cataloguePath = root / "sf.txt";
    std::string catalogue;
    if (!readText(cataloguePath, catalogue)) {
        error =
            cataloguePath.string() + ": cannot read the catalogue (is " + installFolder + " an installation folder?)";
        return false;
    }
    const std::string definition = definitionText(imported);
    // The folder name depends on the definition and all sample bytes, so the same content lands in
    // the same folder again and changed content gets another one.
    uint32_t hash = fnv1a(2166136261u, definition.data(), definition.size());
    std::vector<std::vector<unsigned char>> samples;
    for (const BuiltSample& s : imported.samples) {
        samples.push_back(sampleBytes(s));
        hash = fnv1a(hash, samples.back().data(), samples.back().size());
    }
    char folderName[16];
    // Zero padding gives eight lowercase hex digits, for example 00001a2b; the cleanup at the end
    // recognises imported folders by exactly this form.
    std::snprintf(folderName, sizeof folderName, "%08x", hash);
    const std::string entry = std::string(kImportsFolder) + "\\" + folderName + "\\" + imported.name;
    std::string newCatalogue;
    if (!replaceCatalogueEntry(catalogue, set, entry, newCatalogue, error)) {
        error = cataloguePath.string() + ": " + error;
        return false;
    }
    const std::vector<std::string> oldEntries = catalogueEntries(catalogue);
    // Taken from the old text, before the catalogue is replaced. A set number past its last entry
    // has no old folder to remove.
    const std::string oldEntry = static_cast<std::size_t>(set) < oldEntries.size() ? oldEntries[set] : std::string();

    const fs::path folder = root / kImportsFolder / folderName;
    std::error_code ec;
    // Must be asked before the folder is created: undo may delete only a folder this call made, as
    // one already there can belong to another set with the same content.
    const bool existed = fs::exists(folder, ec);
    fs::create_directories(folder, ec);
    const auto undo = [&] {
        if (!existed) fs::remove_all(folder, ec);
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const fs::path path = folder / (imported.samples[i].name + ".raw");
        if (!replaceFileContents(path.string(), samples[i].data(), samples[i].size())) {
            error = path.string() + ": cannot write the sample";
            undo();
            return false;
        }
    }
    const fs::path definitionPath = folder / (imported.name + ".SF.txt");
    if (!replaceFileContents(definitionPath.string(), definition.data(), definition.size())) {
        error = definitionPath.string() + ": cannot write the set definition";
        undo();
        return false;
    }
    // The switch to the new set. Up to here the catalogue on disk still names the old one, so
    // undoing means no more than removing the new folder.
    if (!replaceFileContents(cataloguePath.string(), newCatalogue.data(), newCatalogue.size())) {
        error = cataloguePath.string() + ": cannot write the catalogue";
        undo();
        return false;
    }
    where = definitionPath.string();

    // The old set's own folder goes when nothing else names it.
    const std::string prefix = std::string(kImportsFolder) + "\\";
    if (oldEntry.rfind(prefix, 0) == 0 && oldEntry != entry) {
        // For imports\1a2b3c4d\Piano this keeps imports\1a2b3c4d, the part up to the second
        // separator.
        const std::string oldFolder = oldEntry.substr(0, oldEntry.find('\\', prefix.size()));
        bool named = false;
        // The added separator makes the whole folder name match, not just its beginning. The new
        // catalogue is searched because other sets may share the folder.
        for (const std::string& e : catalogueEntries(newCatalogue)) named = named || e.rfind(oldFolder + "\\", 0) == 0;
        const std::string oldName = oldFolder.substr(prefix.size());
        // Only a name of the form generated above is deleted, so a folder with any other name
        // under imports stays. A failed removal is ignored, as the new set is already installed.
        if (!named && oldName.size() == 8 && oldName.find_first_not_of("0123456789abcdef") == std::string::npos)
            fs::remove_all(root / kImportsFolder / oldName, ec);
    }
    return true;
}

}  // namespace veltrane::import
