#include "library/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/path_utils.h"

namespace veltrane {

Token nextToken(std::string_view text, std::size_t& position) {
    Token token;
    std::size_t open = position;
    while (open < text.size() && !(text[open] == '<' && (open + 1 >= text.size() || text[open + 1] != '<'))) ++open;
    if (open >= text.size()) return token;

    token.endMark = open >= 2 && text[open - 1] == '<' && text[open - 2] == '<';
    const std::size_t first = open + 1;
    const std::size_t close = text.find('>', first);
    if (close == std::string_view::npos) return Token{};

    position = first;
    token.text = text.substr(first, std::min(close - first, kTokenMaxChars));
    token.found = true;
    return token;
}

SetPaths::SetPaths() : blocks_(new char[kSampleSetCount * kSetPathBytes]()) {}

const char* SetPaths::path(int set) const {
    if (set < 0 || set >= kSampleSetCount) return "";
    return &blocks_[static_cast<std::size_t>(set) * kSetPathBytes];
}

bool SetPaths::assign(int set, std::string_view path) {
    if (set < 0 || set >= kSampleSetCount) return false;
    char* block = &blocks_[static_cast<std::size_t>(set) * kSetPathBytes];
    block[0] = '\0';
    // A cut path would name another file: one that does not fit stays empty.
    if (path.size() >= kSetPathBytes) return false;
    if (!path.empty()) std::memcpy(block, path.data(), path.size());
    block[path.size()] = '\0';
    return true;
}

void SetPaths::clear() {
    for (int set = 0; set < kSampleSetCount; ++set) blocks_[static_cast<std::size_t>(set) * kSetPathBytes] = '\0';
}

void parseCatalogue(std::string_view text, const std::string& installFolder, SetPaths& paths) {
    // "<" and ">" are counted separately: entry i pairs the (i+1)-th of each.
    std::size_t open = 0, close = 0;
    // joinPath for each entry, with the folder's part made once: it ends in a
    // separator, so the entry's own leading separator merges into it. A
    // folder of thousands of characters would otherwise be walked 121 times.
    const std::string base = nativePath(installFolder + kPathSeparator);
    for (int set = 0; set < kSampleSetCount; ++set) {
        open = open < text.size() ? text.find('<', open) : std::string_view::npos;
        close = close < text.size() ? text.find('>', close) : std::string_view::npos;
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            paths.assign(set, {});
        } else {
            const std::string entry(text.substr(open + 1, close - open - 1));
            const std::string name = nativePath(entry + ".SF.txt");
            paths.assign(set, base + (name.starts_with(kPathSeparator) ? name.substr(1) : name));
        }
        if (open != std::string_view::npos) ++open;
        if (close != std::string_view::npos) ++close;
    }
}

void readCatalogue(const std::string& installFolder, SetPaths& paths, LibraryFiles& files) {
    paths.clear();
    const std::string path = joinPath(installFolder, "sf.txt");
    if (files.sizeOf(path) <= 0) return;  // missing, empty, or not a regular file
    const auto bytes = files.read(path, kCatalogueMaxBytes);
    if (!bytes) return;
    parseCatalogue(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), installFolder, paths);
}

std::string missingLibraryNotice(const std::string& installFolder) {
    if (fileSizeOf(joinPath(installFolder, "sf.txt")) > 0) return {};
    return "No sound library in " + nativePath(installFolder) + " \u2014 see the manual, Installing";
}

}  // namespace veltrane
