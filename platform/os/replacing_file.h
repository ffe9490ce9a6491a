#pragma once

#include <memory>
#include <string>

namespace veltrane {

// A file being written that takes its place only when it is whole. Linux: an
// unnamed file (O_TMPFILE) in the target's folder, so that a process killed
// while writing leaves nothing behind; where the file system has no unnamed
// files, a hidden ".NAME.XXXXXX" beside the target, removed on failure. On
// commit the file is flushed to the disk and linked in place of the target.
// A target that is a symbolic link is replaced at the link's real file; the new
// file keeps the mode of the old one, or gets `newFileMode` when there was none.
// One thread at a time.
class ReplacingFile {
public:
    enum class Temporary {
        kUnnamedWherePossible,
        kNamed,  // the fallback alone, for tests of it
    };

    // Null, with the reason in `error` (errno's text), when no file can be made.
    static std::unique_ptr<ReplacingFile> open(const std::string& path, unsigned newFileMode, std::string& error,
                                               Temporary temporary = Temporary::kUnnamedWherePossible);
    // Discards the file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The descriptor to write through, open for reading and writing; owned here.
    int descriptor() const { return fd_; }
    bool unnamed() const { return temporaryPath_.empty(); }
    // Flushes, closes and puts the file in place of the target. False, the old
    // file kept, with errno's text in `error`.
    bool commit(std::string& error);

private:
    ReplacingFile() = default;

    std::string target_;
    std::string temporaryPath_;  // empty for an unnamed file
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace veltrane
