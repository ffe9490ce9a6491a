/*
 * Gives the library's readers and savers two stores behind one interface: the disk, and a map from
 * path to bytes in memory. The base readWith goes through read and so hands out a copy, which
 * serves the disk; MemoryFiles overrides it to pass a view of the bytes it holds. Callers share a
 * single disk object, while each MemoryFiles has its own files.
 */
#include "library/library_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "library/path_utils.h"
#include "platform/os/file_replace.h"

namespace veltrane {

namespace {

class DiskFiles final : public LibraryFiles {
public:
    long long sizeOf(const std::string& path) override { return fileSizeOf(path); }

    bool opens(const std::string& path) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return false;
        std::fclose(file);
        return true;
    }

    std::optional<std::vector<unsigned char>> read(const std::string& path, std::size_t maxBytes) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return std::nullopt;
        // The buffer takes the full maxBytes before anything is read, whatever the file's size, so
        // a generous limit costs that much memory during the read.
        std::vector<unsigned char> bytes(maxBytes);
        std::size_t got = 0;
        while (got < maxBytes) {
            // fread may return less than asked, so reading goes on until the limit or a count of
            // 0. That count means the end or a read error, and either way the bytes got so far are
            // returned.
            const std::size_t n = std::fread(bytes.data() + got, 1, maxBytes - got, file);
            if (n == 0) break;
            got += n;
        }
        std::fclose(file);
        bytes.resize(got);
        return bytes;
    }

    std::unique_ptr<ByteSource> open(const std::string& path) override {
        // Not thrown: a set load may run on the audio thread.
        std::unique_ptr<FileSource> source(new (std::nothrow) FileSource(path));
        if (!source || !source->isOpen()) return nullptr;
        return source;
    }

    bool replace(const std::string& path, const void* data, std::size_t size) override {
        return replaceFileContents(path, data, size);
    }
};

}  // namespace

bool LibraryFiles::readWith(const std::string& path, std::size_t maxBytes, const ByteUse& use) {
    const auto bytes = read(path, maxBytes);
    if (!bytes) return false;
    use(*bytes);
    return true;
}

LibraryFiles& diskFiles() {
    static DiskFiles files;
    return files;
}

void MemoryFiles::put(const std::string& path, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char>& held = files_[path];
    if (held.size() == size) {
        // With size 0 the data pointer may be null, which memcpy must not be given.
        if (size > 0) std::memcpy(held.data(), bytes, size);
    } else {
        // A new vector, not an assign: going from 100 bytes to 40 in place would keep the capacity
        // of 100.
        held = std::vector<unsigned char>(bytes, bytes + size);
    }
}

const std::vector<unsigned char>* MemoryFiles::find(const std::string& path) const {
    const auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
}

long long MemoryFiles::sizeOf(const std::string& path) {
    const auto* bytes = find(path);
    return bytes ? static_cast<long long>(bytes->size()) : -1;
}

std::optional<std::vector<unsigned char>> MemoryFiles::read(const std::string& path, std::size_t maxBytes) {
    const auto* bytes = find(path);
    if (!bytes) return std::nullopt;
    // min keeps the end iterator in range: with 40 bytes held and maxBytes 100, 40 are copied.
    return std::vector<unsigned char>(bytes->begin(), bytes->begin() + std::min(maxBytes, bytes->size()));
}

bool MemoryFiles::readWith(const std::string& path, std::size_t maxBytes, const ByteUse& use) {
    const auto* bytes = find(path);
    if (!bytes) return false;
    use(std::span<const unsigned char>(bytes->data(), std::min(maxBytes, bytes->size())));
    return true;
}

std::unique_ptr<ByteSource> MemoryFiles::open(const std::string& path) {
    const auto* bytes = find(path);
    if (!bytes) return nullptr;
    return std::make_unique<MemorySource>(*bytes);
}

bool MemoryFiles::replace(const std::string& path, const void* data, std::size_t size) {
    // An empty path is refused here, although put itself would store under it.
    if (path.empty()) return false;
    put(path, data, size);
    return true;
}

}  // namespace veltrane
