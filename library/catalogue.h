#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "library/library_files.h"

namespace veltrane {

inline constexpr int kSampleSetCount = 121;
inline constexpr std::size_t kSetPathBytes = 4096;  // 4095 characters and the terminator
inline constexpr std::size_t kCatalogueMaxBytes = 32768;
inline constexpr std::size_t kTokenMaxChars = 255;

// One token of a definition file: the text between a "<" and the next ">".
struct Token {
    std::string_view text;  // cut to 255 characters; a view into the scanned text
    bool endMark = false;   // the token was written with three opening brackets
    bool found = false;
};

// Finds the first "<" at or after `position` that is not directly followed by
// another "<", and reads the token up to the next ">". `position` moves to the
// token's first character, so every call advances; it stays put when no token
// is left.
Token nextToken(std::string_view text, std::size_t& position);

// The definition path of every set: 121 blocks of 4096 bytes, each holding
// zero-terminated text, allocated once at construction.
class SetPaths {
public:
    SetPaths();

    // Empty text for a set without an entry and for numbers outside 0..120.
    const char* path(int set) const;
    // False, leaving the block empty, when the path does not fit in 4095 characters.
    bool assign(int set, std::string_view path);
    void clear();

private:
    std::unique_ptr<char[]> blocks_;
};

// Entry i of the catalogue text is the text strictly between its (i+1)-th "<"
// and its (i+1)-th ">"; the set's path is the installation folder, the entry and
// ".SF.txt". Sets without an entry get empty paths.
void parseCatalogue(std::string_view text, const std::string& installFolder, SetPaths& paths);

// Reads "sf.txt" of the installation folder (its first 32,768 bytes) into
// `paths`; a catalogue that cannot be opened leaves every path empty.
// Construction only: it touches files.
void readCatalogue(const std::string& installFolder, SetPaths& paths, LibraryFiles& files = diskFiles());

// What the panel and the renderer tell a user whose installation folder holds no
// catalogue (the plug-in was copied without its sound library): empty text when
// the folder has one.
std::string missingLibraryNotice(const std::string& installFolder);

}  // namespace veltrane
