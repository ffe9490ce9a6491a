#include "platform/os/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

namespace {

// The file a write to `path` should land in: a symbolic link is followed, so that
// a settings file linked from elsewhere stays a link.
std::string writeTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return path;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".NAME.XXXXXX" beside the target: rename is atomic only within one file system.
std::vector<char> temporaryPattern(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return name;
}

// The pattern's trailing X's replaced by random letters and digits.
void fillRandomName(std::vector<char>& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    const std::size_t first = name.size() - 1 - sizeof random;  // before the NUL
    for (std::size_t i = 0; i < sizeof random; ++i) name[first + i] = kLetters[random[i] % (sizeof kLetters - 1)];
}

std::string errorText(int error) { return std::strerror(error); }

// Gives the unnamed file behind fd a name: through /proc, since linkat with
// AT_EMPTY_PATH needs a capability a user lacks.
int linkUnnamed(int fd, const char* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

std::unique_ptr<ReplacingFile> ReplacingFile::open(const std::string& path, unsigned newFileMode, std::string& error,
                                                   Temporary temporary) {
    if (path.empty()) {
        error = errorText(ENOENT);
        return nullptr;
    }
    std::unique_ptr<ReplacingFile> file(new ReplacingFile());
    file->target_ = writeTarget(path);

    mode_t mode = static_cast<mode_t>(newFileMode & 07777);
    struct stat st;
    if (::stat(file->target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = errorText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return nullptr;
        }
        mode = st.st_mode & 07777;
    }

    if (temporary == Temporary::kUnnamedWherePossible) {
        file->fd_ = ::open(folderOf(file->target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Only a file system without unnamed files falls back; any other failure
        // (no folder, no rights) would fail the named file too.
        if (file->fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = errorText(errno);
            return nullptr;
        }
    }
    if (file->fd_ < 0) {
        std::vector<char> name = temporaryPattern(file->target_);
        file->fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (file->fd_ < 0) {
            error = errorText(errno);
            return nullptr;
        }
        file->temporaryPath_ = name.data();
    }
    // Both kinds start private; the result gets the mode it is to have.
    if (::fchmod(file->fd_, mode) != 0) {
        error = errorText(errno);
        return nullptr;
    }
    return file;
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

bool ReplacingFile::commit(std::string& error) {
    if (fd_ < 0 || committed_) {
        error = errorText(EBADF);
        return false;
    }
    // Flushed before it takes the name: renamed unflushed, a file can come back
    // empty after a power cut, and the earlier one is gone by then.
    if (::fsync(fd_) != 0) {
        error = errorText(errno);
        return false;
    }
    if (temporaryPath_.empty()) {
        // A new target takes the unnamed file at once. An existing one cannot be
        // replaced by linkat, so the file gets a hidden name and is renamed over
        // it: the name exists for those two calls only, and the file behind it is
        // already whole.
        if (linkUnnamed(fd_, target_.c_str()) == 0) {
            committed_ = true;
        } else if (errno != EEXIST) {
            error = errorText(errno);
            return false;
        } else {
            for (int attempt = 0; attempt < 100 && temporaryPath_.empty(); ++attempt) {
                std::vector<char> name = temporaryPattern(target_);
                fillRandomName(name);  // linkat refuses a name that exists: no race
                if (linkUnnamed(fd_, name.data()) == 0) {
                    temporaryPath_ = name.data();
                } else if (errno != EEXIST) {
                    error = errorText(errno);
                    return false;
                }
            }
            if (temporaryPath_.empty()) {
                error = errorText(EEXIST);
                return false;
            }
        }
    }
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (closed != 0) {
        error = errorText(closeError);
        return false;  // the destructor removes a named temporary
    }
    if (committed_) return true;
    if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace veltrane
