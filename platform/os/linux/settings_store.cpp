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
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

void dropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Value names compare as the registry compares them: without regard to ASCII case.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits one line (without its line end) into name and value; false for a line
// that holds no setting.
bool parseLine(std::string line, std::string& name, std::string& value) {
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::size_t begin = 0;
    std::size_t end = eq;
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    if (begin == end || line[begin] == '#') return false;
    name = line.substr(begin, end - begin);
    value = line.substr(eq + 1);
    return true;
}

// Every line of the file with its line end removed; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return false;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &capacity, file)) >= 0) {
        std::string line(buffer, static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(std::move(line));
    }
    std::free(buffer);
    std::fclose(file);
    return true;
}

bool makeFolders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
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
    if (base == "/") base.clear();
    return base + "/Quillfen/Veltrane";
}

std::string settingsFilePath() {
    const std::string folder = settingsFolder();
    return folder.empty() ? std::string() : folder + "/" + kSettingsFileName;
}

std::optional<std::string> readSetting(const std::string& name) {
    const std::string path = settingsFilePath();
    std::vector<std::string> lines;
    if (path.empty() || !readLines(path, lines)) return std::nullopt;
    std::optional<std::string> result;
    std::string lineName, lineValue;
    for (const std::string& line : lines)
        if (parseLine(line, lineName, lineValue) && sameName(lineName, name)) result = lineValue;
    return result;
}

bool writeSetting(const std::string& name, const std::string& value) {
    if (!isStorableSetting(name, value)) return false;
    const std::string folder = settingsFolder();
    if (folder.empty()) return false;

    std::lock_guard<std::mutex> lock(writeMutex);
    if (!makeFolders(folder)) return false;
    const std::string path = folder + "/" + kSettingsFileName;
    std::vector<std::string> lines;
    readLines(path, lines);  // a missing file starts empty

    std::string text;
    std::string lineName, lineValue;
    for (const std::string& line : lines) {
        if (parseLine(line, lineName, lineValue) && sameName(lineName, name)) continue;
        text += line;
        text += '\n';
    }
    text += name;
    text += '=';
    text += value;
    text += '\n';
    return replaceFileContents(path, text.data(), text.size(), 0644);
}

}  // namespace veltrane
