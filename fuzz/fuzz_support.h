#pragma once

// Helpers for the fuzz targets: input shaping and property checks, and a
// private folder per fuzzing process for the few targets whose file path is
// itself under test (every other target hands its reader bytes in memory).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrane::fuzz {

// Created on first use, removed when the process ends. Each libFuzzer worker is
// its own process and so gets its own folder.
class ScratchFolder {
public:
    static ScratchFolder& instance() {
        static ScratchFolder folder;
        return folder;
    }

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Makes a subfolder (and its parents) and answers its path.
    std::string folder(const std::string& name) const {
        const std::string p = file(name);
        std::error_code ignored;
        std::filesystem::create_directories(p, ignored);
        return p;
    }

    // Empties the folder, so one input's files never reach the next.
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("veltrane fuzz: no scratch folder");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string path_;
};

// Writes exactly these bytes; aborts when it cannot, since a missing file would
// silently test nothing.
inline void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// The input repeated (or cut) to exactly `size` bytes, so that a short input
// can stand for a file whose length the reader insists on; zeros when empty.
// Copied in doubling runs: a loop per byte would carry coverage hooks for
// every byte of a 200 kB bank and cost more than the reader it feeds.
// As tiled, into `out` at the size it has. A target keeps one such buffer per
// size from input to input: under AddressSanitizer a block of 200 kB is mapped
// afresh, and its pages faulted in, for every input that allocates one.
inline void tileInto(std::vector<unsigned char>& out, const uint8_t* data, std::size_t length) {
    const std::size_t size = out.size();
    if (length == 0 || size == 0) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    std::size_t filled = std::min(length, size);
    std::memcpy(out.data(), data, filled);
    while (filled < size) {
        const std::size_t n = std::min(filled, size - filled);
        std::memcpy(out.data() + filled, out.data(), n);
        filled += n;
    }
}

inline std::vector<unsigned char> tiled(const uint8_t* data, std::size_t length, std::size_t size) {
    std::vector<unsigned char> out(size, 0);
    tileInto(out, data, length);
    return out;
}

// A buffer of exactly `size` bytes that lives as long as the process.
inline std::vector<unsigned char>& keptBuffer(std::size_t size) { return *new std::vector<unsigned char>(size); }

// Reading into here makes the compiler keep a read whose value nobody needs.
inline volatile std::int64_t readSink = 0;

// A failed property: libFuzzer records the input like any crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "veltrane fuzz: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Runs one input on a plug-in kept from input to input: `run` starts it and
// renders it, `fingerprint` folds what it rendered. With VELTRANE_FUZZ_REPEAT
// set it runs twice and must render the same both times, the second time after
// itself instead of after the previous input: a difference is state the reset
// missed. Replaying a corpus that way is how a reset is checked.
template <typename Run, typename Fingerprint>
int runInput(Run&& run, Fingerprint&& fingerprint) {
    static const bool twice = std::getenv("VELTRANE_FUZZ_REPEAT") != nullptr;
    run();
    if (!twice) return 0;
    const auto first = fingerprint();
    run();
    check(fingerprint() == first, "an input renders otherwise when run again: state leaked");
    return 0;
}

}  // namespace veltrane::fuzz
