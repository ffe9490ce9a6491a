#include "platform/os/settings_text.h"

namespace veltrane {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Value names compare as the registry compares them: without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits one line (without its line end) into name and value; false for a line
// that holds no setting.
bool parseLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const std::size_t nul = line.find('\0');
    if (nul != std::string_view::npos) line = line.substr(0, nul);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::size_t begin = 0;
    std::size_t end = eq;
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    if (begin == end || line[begin] == '#') return false;
    name = line.substr(begin, end - begin);
    value = line.substr(eq + 1);
    return true;
}

// Calls each(line) for every line of the text, without its "\n"; a last line
// without one counts too.
template <typename Each>
void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::string> settingInText(std::string_view text, const std::string& name) {
    std::optional<std::string> result;
    forEachLine(text, [&](std::string_view line) {
        std::string_view lineName, lineValue;
        if (parseLine(line, lineName, lineValue) && sameName(lineName, name)) result = std::string(lineValue);
    });
    return result;
}

std::string textWithSetting(std::string_view text, const std::string& name, const std::string& value) {
    std::string out;
    forEachLine(text, [&](std::string_view line) {
        std::string_view lineName, lineValue;
        if (parseLine(line, lineName, lineValue) && sameName(lineName, name)) return;
        out += line;
        out += '\n';
    });
    out += name;
    out += '=';
    out += value;
    out += '\n';
    return out;
}

}  // namespace veltrane
