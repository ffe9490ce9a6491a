/*
 * Keeps settings as lines of one text file under the user's configuration folder. Both reading and
 * writing work out the path afresh from the environment and load the whole file; the text
 * functions then find or replace a line. A write holds writeMutex from creating the folders to
 * replacing the file, so that two threads cannot start from the same old text and lose one change.
 */
#include "platform/os/settings_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_replace.h"
#include "platform/os/settings_rules.h"
#include "platform/os/settings_text.h"

namespace veltrane {

namespace {

// Serialises read-modify-write cycles of plug-in instances in one process; other
// processes can still interleave, and the later rename wins.
std::mutex writeMutex;

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    // Backs the strings that entry points to, so the folder is copied into the result before this
    // goes.
    std::vector<char> buffer(16384);
    // A user without an entry also gives 0, with found left null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

void dropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The whole file; false when it cannot be read.
bool readText(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return true;
}

bool makeFolders(const std::string& path) {
    // Makes each parent in turn: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4. Starting at 1
    // skips the root.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file of that name, so the end result is checked to be a
    // folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string settingsFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    dropTrailingSlashes(base);
    // A base of "/" would otherwise give a path starting with two slashes.
    if (base == "/") base.clear();
    return base + "/Quillfen/Veltrane";
}

std::string settingsFilePath() {
    const std::string folder = settingsFolder();
    return folder.empty() ? std::string() : folder + "/" + kSettingsFileName;
}

std::optional<std::string> readSetting(const std::string& name) {
    const std::string path = settingsFilePath();
    std::string text;
    if (path.empty() || !readText(path, text)) return std::nullopt;
    return settingInText(text, name);
}

bool writeSetting(const std::string& name, const std::string& value) {
    // Checked before any folder is made, so a refused setting leaves the disk untouched.
    if (!isStorableSetting(name, value)) return false;
    const std::string folder = settingsFolder();
    if (folder.empty()) return false;

    std::lock_guard<std::mutex> lock(writeMutex);
    if (!makeFolders(folder)) return false;
    const std::string path = folder + "/" + kSettingsFileName;
    std::string text;
    readText(path, text);  // a missing file starts empty
    const std::string updated = textWithSetting(text, name, value);
    return replaceFileContents(path, updated.data(), updated.size(), 0644);
}

}  // namespace veltrane
