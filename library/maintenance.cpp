/*
 * Carries out bank-preparation commands found as words in a file path: renaming programs, moving
 * programs into the quarter of the soundpack whose set they use, or listing the programs that use
 * one set. The work is done on the store that the host hands out. The placement check first
 * collects the misplaced programs, then swaps each with a randomly drawn one, so no program is
 * lost.
 */
#include "library/maintenance.h"

#include <cctype>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include "library/path_utils.h"
#include "library/program_files.h"
#include "library/program_names.h"
#include "library/soundpacks.h"
#include "platform/os/report_folder.h"

namespace veltrane {

namespace {

constexpr std::string_view kChangeNames = "changepatchnames";
constexpr std::string_view kCheckPlacement = "checkwaveforms";
constexpr std::string_view kCountUse = "countwaveforms";

constexpr int kDrawMax = 32767;
// A draw lands on offsets 0..254 of the quarter: its last program is never drawn.
constexpr int kDrawSpan = 254;

// The draw's stop test: any value not 57 or above, NaN included, counts as a base set.
bool drawable(const ProgramRecord& record) {
    return !(record.params[kMultisample] >= static_cast<float>(kBaseSetCount));
}

}  // namespace

int countedSetOfPath(const std::string& path) {
    const std::size_t at = path.find(kCountUse);
    if (at == std::string::npos) return 0;
    std::size_t i = at + kCountUse.size();
    while (i < path.size() && std::isspace(static_cast<unsigned char>(path[i]))) ++i;
    bool negative = false;
    if (i < path.size() && (path[i] == '+' || path[i] == '-')) negative = path[i++] == '-';
    long long value = 0;
    for (; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
        value = value * 10 + (path[i] - '0');
        // Held at one above INT_MAX so that a minus sign can still reach INT_MIN: 2147483648 gives
        // -2147483648 with the sign and 2147483647 without. The cap also keeps the next
        // multiplication by ten well inside long long, however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

bool runMaintenanceCommand(ProgramStoreHost& host, const std::string& path) {
    // The words are tried in this fixed order, not by their position: a path that holds both
    // "countwaveforms" and "changepatchnames" renames, whichever stands first.
    if (path.find(kChangeNames) != std::string::npos) {
        changeProgramNames(host);
        return true;
    }
    if (path.find(kCheckPlacement) != std::string::npos) {
        checkSetPlacement(host);
        return true;
    }
    if (path.find(kCountUse) != std::string::npos) {
        countSetUse(host, countedSetOfPath(path), setCountOutputPath());
        return true;
    }
    return false;
}

void swapPrograms(ProgramStoreHost& host, int a, int b) {
    // An index outside the store makes the call do nothing.
    if (a < 0 || a >= kProgramCount || b < 0 || b >= kProgramCount) return;
    auto store = host.programs();
    std::swap(store[a], store[b]);
}

void checkSetPlacement(ProgramStoreHost& host, const DrawSource& draw) {
    auto store = host.programs();
    // Collected before any swap, so the scan does not run over a store that is changing under it.
    std::vector<std::pair<int, int>> misplaced;  // program, its soundpack
    for (int p = 0; p < kProgramCount; ++p) {
        const int pack = soundpackOfSetValue(store[p].params[kMultisample]);
        if (pack > 0 && p / kProgramsPerQuarter != pack) misplaced.emplace_back(p, pack);
    }
    for (const auto& [p, pack] : misplaced) {
        const int first = pack * kProgramsPerQuarter;
        bool anyDrawable = false;
        for (int j = first; j <= first + kDrawSpan; ++j) anyDrawable = anyDrawable || drawable(store[j]);
        // With no candidate in the quarter every draw would be rejected, so the program is skipped
        // before up to 10000 draws are spent on it.
        if (!anyDrawable) continue;
        for (int attempt = 0; attempt < kPlacementDrawLimit; ++attempt) {
            const int r = draw();
            // A draw out of range still uses up an attempt, so a source that returns nothing else
            // cannot keep the loop running.
            if (r < 0 || r > kDrawMax) continue;
            // Scales the draw to an offset and truncates: 16384 gives 127, and 254 comes only from
            // 32767 itself.
            const int j = static_cast<int>(static_cast<double>(r) / kDrawMax * kDrawSpan) + first;
            if (!drawable(store[j])) continue;
            swapPrograms(host, j, p);
            break;
        }
    }
}

void checkSetPlacement(ProgramStoreHost& host) {
    // RAND_MAX is at least 32767 by the C standard, so the remainder can reach the whole range 0
    // to 32767.
    checkSetPlacement(host, [] { return std::rand() % (kDrawMax + 1); });
}

bool countSetUse(ProgramStoreHost& host, int set, const std::string& outputPath) {
    const auto store = host.programs();
    // The match is an exact float comparison: a stored value of 3.5 counts for neither set 3 nor
    // set 4, and NaN for none.
    const float wanted = static_cast<float>(set);
    std::string text;
    for (int p = 0; p < kProgramCount; ++p) {
        if (store[p].params[kMultisample] != wanted) continue;
        text +=
            "G: " + std::to_string(p / kProgramsPerGroup) + "\nP: " + std::to_string(p % kProgramsPerGroup) + "\n\n";
    }
    // When no program matches, the write is still requested, with zero bytes.
    return writeFileReplacing(outputPath, text.data(), text.size());
}

std::string setCountOutputPath() {
    const std::string folder = reportFolder();
    if (folder.empty()) return {};
    return joinPath(folder, "vtOccurences.txt");
}

}  // namespace veltrane
