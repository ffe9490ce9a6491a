#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/sample_file.h"

namespace veltrane {

// Where the library's readers take their files from and its savers put them:
// the disk, or files held in memory by a test or a fuzz target, so that every
// reader can be handed bytes without a file system. Same threads as the
// operation that uses it.
class LibraryFiles {
public:
    virtual ~LibraryFiles() = default;

    // Bytes of a regular file; -1 when it is missing or not a regular file (a
    // pipe opened by a reader would block it).
    virtual long long sizeOf(const std::string& path) = 0;
    // Whether the file opens for reading.
    virtual bool opens(const std::string& path) = 0;
    // At most maxBytes from the start of the file; none when it cannot be opened.
    virtual std::optional<std::vector<unsigned char>> read(const std::string& path, std::size_t maxBytes) = 0;
    // As read, but hands the bytes to `use` for as long as it runs, so that
    // files held in memory are not copied; false when it cannot be opened. A
    // reader that takes a whole bank calls this: a 200 kB copy per call is most
    // of what a fuzzed bank costs.
    using ByteUse = std::function<void(std::span<const unsigned char>)>;
    virtual bool readWith(const std::string& path, std::size_t maxBytes, const ByteUse& use);
    // The file as a stream for the sample reader; null when it cannot be opened.
    virtual std::unique_ptr<ByteSource> open(const std::string& path) = 0;
    // Puts these bytes in place of the whole file, or keeps the old one whole
    // and answers false.
    virtual bool replace(const std::string& path, const void* data, std::size_t size) = 0;
};

// The files on the disk: replace goes through platform/os/file_replace.h.
LibraryFiles& diskFiles();

// Files by path in memory. A path never put is missing.
class MemoryFiles final : public LibraryFiles {
public:
    // A file put again at its old size keeps its buffer, so a fuzz target that
    // puts the same files for every input allocates nothing for them; at
    // another size it gets one of exactly that size, so that a read past its
    // end meets AddressSanitizer.
    void put(const std::string& path, const std::vector<unsigned char>& bytes) {
        put(path, bytes.data(), bytes.size());
    }
    void put(const std::string& path, const void* data, std::size_t size);
    void remove(const std::string& path) { files_.erase(path); }
    // The bytes held under path, or null.
    const std::vector<unsigned char>* find(const std::string& path) const;
    void clear() { files_.clear(); }

    long long sizeOf(const std::string& path) override;
    bool opens(const std::string& path) override { return find(path) != nullptr; }
    std::optional<std::vector<unsigned char>> read(const std::string& path, std::size_t maxBytes) override;
    bool readWith(const std::string& path, std::size_t maxBytes, const ByteUse& use) override;
    std::unique_ptr<ByteSource> open(const std::string& path) override;
    bool replace(const std::string& path, const void* data, std::size_t size) override;

private:
    std::map<std::string, std::vector<unsigned char>> files_;
};

}  // namespace veltrane
